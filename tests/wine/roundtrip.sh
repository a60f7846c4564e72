#!/usr/bin/env bash
# Loading a user.reg Wine wrote and saving it unchanged gives back its bytes:
# the one wineboot made, and one holding Wine's escapes and value forms.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test roundtrip

check_roundtrip() {
  local file="$1" out="$workdir/$2.saved"
  if ! "$KORVANE_ROUNDTRIP" "$file" >"$out"; then
    fail "$file did not load"
    return
  fi
  same_file "$2: user.reg and its load-and-save" "$file" "$out"
}

check_roundtrip "$base/user.reg" fresh

copy_prefix "$base" "$workdir/odd"
seed "$workdir/odd" odd_values other_tools
grep -q '^\[Software\\\\Korvane Test\\\\Gr' "$workdir/odd/user.reg" || fail "odd_values.reg was not imported"
check_roundtrip "$workdir/odd/user.reg" odd
