#!/usr/bin/env bash
# Static checks of shipped Windows programs, for builds whose programs cannot
# run here (32-bit) as well as for those that can: the PE format and machine
# of the build, a console program with ASLR and DEP, imports from Windows'
# own DLLs only, the version resource and a manifest naming the processor.
#   pe_checks.sh <objdump> <winedump> <x86|amd64> <version> <program.exe>...
set -euo pipefail
objdump=$1 winedump=$2 architecture=$3 version=$4
shift 4
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"
case "$architecture" in
  x86) format=pei-i386 magic='010b (PE32)' machine='014C (i386)' ;;
  amd64) format=pei-x86-64 magic='020b (PE32+)' machine='8664 (AMD64)' ;;
  *) echo "unknown architecture $architecture" >&2; exit 2 ;;
esac

# One resource's bytes from winedump's hex listing, as text: the NUL halves
# of UTF-16 characters dropped, so that both kinds of text read as ASCII.
#   resource_text <program> <type as winedump names it>
resource_text() {
  "$winedump" -j resource "$1" | awk -v type="$2" '
    function byte(hex) { return (index("0123456789abcdef", substr(hex, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(hex, 2, 1)) - 1 }
    /^  [A-Z_]+ Name=/ { inside = ($1 == type); next }
    inside && /^    [0-9a-f]+: / {
      for (i = 2; i <= 17 && i <= NF; i++) if ($i ~ /^[0-9a-f][0-9a-f](-[0-9a-f][0-9a-f])?$/) {
        n = split($i, pair, "-")
        for (j = 1; j <= n; j++) if (pair[j] != "00") printf "%c", byte(pair[j])
      }
    }'
}

for file in "$@"; do
  name=$(basename "$file")
  before=$failures
  if [ ! -f "$file" ]; then
    fail "$file is missing"
    continue
  fi
  headers=$("$objdump" -p "$file")
  grep -q "file format $format\$" <<<"$headers" || fail "$name: not $format"
  [ "$(awk '$1 == "Magic" { print $2, $3 }' <<<"$headers")" = "$magic" ] || fail "$name: magic is not $magic"
  grep -q "Machine: *$machine" <<<"$("$winedump" "$file")" || fail "$name: machine is not $machine"
  grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers" ||
    fail "$name: not a console program"
  for characteristic in DYNAMIC_BASE NX_COMPAT; do
    grep -Eq "^[[:space:]]+$characteristic\$" <<<"$headers" || fail "$name: no $characteristic"
  done
  imports=$(awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort | tr '\n' ' ')
  [ "$imports" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ] || fail "$name imports: $imports"

  version_text=$(resource_text "$file" VERSION)
  for field in "FileVersion$version" "ProductVersion$version" "OriginalFilename$name" "ProductNameKorvane"; do
    [[ "$version_text" == *"$field"* ]] || fail "$name: version resource lacks $field"
  done
  manifest=$(resource_text "$file" RT_MANIFEST)
  grep -q "processorArchitecture=\"$architecture\"" <<<"$manifest" ||
    fail "$name: manifest names $(grep -o 'processorArchitecture="[^"]*"' <<<"$manifest" || echo no architecture)"
  [ "$failures" = "$before" ] && echo "$name: $format, machine $machine, console, DYNAMIC_BASE NX_COMPAT, imports $imports, version $version, manifest $architecture"
done
finish_checks
