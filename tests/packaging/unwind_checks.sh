#!/usr/bin/env bash
# The 32-bit Windows programs unwind exceptions with DWARF tables (.eh_frame)
# that the start-up code registers; without them a failure ends the program
# instead of giving its report. For a program that cannot run here, checks
# that the shipped, stripped copy keeps .eh_frame, that each function from
# the raise of the command line's failure ('C:\Apps' beta: no edition) up to
# the catch in RunTool has its unwind entry, the catching one with a landing
# pad for the personality routine, and that the registration is linked in.
# The symbols come from the debug file beside the program.
#   unwind_checks.sh <objdump> <nm> <program.exe>...
set -euo pipefail
objdump=$1 nm=$2
shift 2
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"

# The unwind entry covering an address: "<CIE offset> <augmentation>", or
# nothing.
#   unwind_entry <frames listing> <address, hex without 0x>
unwind_entry() {
  awk -v want="$2" '
    function value(hex,   i, n) { n = 0; for (i = 1; i <= length(hex); i++) n = n * 16 + index("0123456789abcdef", substr(tolower(hex), i, 1)) - 1; return n }
    $4 == "CIE" { cie = $1 }
    cie != "" && /Augmentation:/ { augmentation[cie] = $2; cie = "" }
    $4 == "FDE" {
      split($6, range, /[=.]+/); sub(/^cie=/, "", $5)
      if (value(range[2]) <= value(want) && value(want) < value(range[3])) found = $5
    }
    END { if (found != "") print found, augmentation[found] }' <<<"$1"
}

for file in "$@"; do
  name=$(basename "$file")
  before=$failures
  debug="$file.debug"
  [ -f "$debug" ] || { fail "$name: no debug file beside it"; continue; }
  grep -q ' \.eh_frame ' <<<"$("$objdump" -h "$file")" || fail "$name: no .eh_frame"
  frames=$("$objdump" --dwarf=frames "$file")
  symbols=$("$nm" -C "$debug")
  grep -Eq ' T __register_frame_info$' <<<"$symbols" || fail "$name: the unwind tables' registration is not linked"
  grep -Eq ' T __gxx_personality_v0$' <<<"$symbols" || fail "$name: no C++ personality routine"
  for function in 'korvane::RaiseConvertError(' 'korvane::FirstCharacter(' 'korvane::RunTool('; do
    address=$(awk -v want=" T $function" 'index($0, want) { print $1; exit }' <<<"$symbols")
    if [ -z "$address" ]; then
      fail "$name: no $function in $debug"
      continue
    fi
    entry=$(unwind_entry "$frames" "$address")
    [ -n "$entry" ] || fail "$name: $function at $address has no unwind entry"
    if [ "$function" = 'korvane::RunTool(' ] && [[ "$entry" != *P*L* ]]; then
      fail "$name: $function catches without a landing pad (CIE augmentation ${entry#* })"
    fi
  done
  [ "$failures" = "$before" ] && echo "$name: .eh_frame registered; raise to catch covered ($(grep -c ' FDE ' <<<"$frames") entries)"
done
finish_checks
