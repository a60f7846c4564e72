#!/usr/bin/env bash
# The Linux build reads what Wine wrote (it finds and removes the entries
# Wine seeded) and Wine reads what the Linux build wrote: names, types and
# data of every value, and the slots, as `wine reg query` lists them.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test wine_reads

p="$workdir/prefix"
copy_prefix "$base" "$p"
seed "$p" wine_reads

status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.1)
[ "$status" = 0 ] || fail "exit status $status: $(cat "$workdir/out")"

root='HKEY_CURRENT_USER\Software\MapInfo\MapInfo\Professional'
# Wine lists the queried key itself only when it has values.
cat >"$workdir/expected" <<EXPECTED

$root\\1000

$root\\1000\\tools

$(korvane_entry "$root\\1000\\tools\\10000")

$root\\1000\\tools\\10001
    Location    REG_SZ    C:\\Tools\\geocode.mbx
    Title    REG_SZ    Geocoder

$root\\1150

$root\\1150\\tools

$(korvane_entry "$root\\1150\\tools\\10000")

$root\\1500
    InstallDir    REG_SZ    C:\\MapInfo

EXPECTED
if ! WINEPREFIX="$p" wine_run reg query "$root" /s >"$workdir/query.raw" 2>>"$workdir/stderr.log"; then
  fail "wine reg query failed: $(cat "$workdir/stderr.log")"
fi
tr -d '\r' <"$workdir/query.raw" >"$workdir/query"
same_file "wine reg query of the tool lists" "$workdir/expected" "$workdir/query"
