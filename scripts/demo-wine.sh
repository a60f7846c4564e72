#!/usr/bin/env bash
# The Windows program on Wine's real registry: builds it, seeds a throwaway
# prefix with two releases' tool lists and a neighbouring tool, registers the
# add-in twice and prints the tool lists with `wine reg query`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh windows

cmake --preset windows >/dev/null
cmake --build --preset windows --target korvane-register >/dev/null

export WINEPREFIX="$PWD/build/demo/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
tools='HKCU\Software\MapInfo\MapInfo\Professional'
wine reg add "$tools\\1000\\tools" /f >/dev/null
wine reg add "$tools\\1500\\tools\\10000" /v Title /d "Geocoder" /f >/dev/null
wine reg add "$tools\\1500\\tools\\10000" /v Location /d 'C:\Tools\geocode.mbx' /f >/dev/null

for run in 1 2; do
  echo "== run $run: korvane-register.exe 'C:\\Apps\\Korvane' 5.0 =="
  status=0
  wine build/windows/korvane-register.exe 'C:\Apps\Korvane' 5.0 || status=$?
  echo "exit status $status"
done
wine reg query "$tools" /s
wineserver -k
