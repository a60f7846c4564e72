#!/usr/bin/env bash
# A run on a user.reg Wine wrote changes the host's sections and nothing
# else: every other section, the header and their order stay byte for byte.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test host_sections

p="$workdir/prefix"
copy_prefix "$base" "$p"
seed "$p" complete odd_values
cp -a "$p/user.reg" "$workdir/user.reg.before"

status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.0)
[ "$status" = 0 ] || fail "exit status $status: $(cat "$workdir/out")"

other_sections "$workdir/user.reg.before" >"$workdir/other.before"
other_sections "$p/user.reg" >"$workdir/other.after"
same_file "sections outside Software\\MapInfo" "$workdir/other.before" "$workdir/other.after"
grep -q '^\[Software\\\\Korvane Test' "$workdir/other.after" || fail "odd_values.reg was not imported"

host_sections "$workdir/user.reg.before" >"$workdir/host.before"
host_sections "$p/user.reg" >"$workdir/host.after"
if cmp -s "$workdir/host.before" "$workdir/host.after"; then fail "the host's sections did not change"; fi
find "$p" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -v -x -e .update-timestamp -e dosdevices \
  -e drive_c -e system.reg -e user.reg -e userdef.reg -e wineserver >"$workdir/extra" || true
if [ -s "$workdir/extra" ]; then fail "unexpected files in the prefix: $(cat "$workdir/extra")"; fi
