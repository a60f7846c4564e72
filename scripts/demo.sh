#!/usr/bin/env bash
# The main job on Linux, shown on a throwaway Wine prefix: builds the Linux
# program, seeds the prefix's user.reg from a small fixture (two releases'
# tool lists, a neighbouring tool and an older entry of ours), registers the
# add-in twice, then removes it the way an uninstaller would, printing the
# host's tool lists along the way. No Wine is needed; cmake and g++ are
# installed first when missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh demo

cmake --preset native >/dev/null
cmake --build --preset native --target korvane-register korvane-unregister >/dev/null

prefix=build/demo/prefix
rm -rf "$prefix" && mkdir -p "$prefix"
cp scripts/demo/user.reg "$prefix/user.reg"

tool_lists() {  # the host's sections of user.reg
  awk '/^\[/ { show = ($0 ~ /^\[Software\\\\MapInfo/) } show' "$prefix/user.reg"
}

echo "== tool lists before =="
tool_lists
for run in 1 2; do
  echo "== run $run: korvane-register 'C:\\Apps\\Korvane' 5.0 =="
  status=0
  WINEPREFIX="$PWD/$prefix" build/native/korvane-register 'C:\Apps\Korvane' 5.0 || status=$?
  echo "exit status $status"
done
echo "== tool lists after =="
tool_lists
echo "== korvane-unregister 5.0 =="
status=0
WINEPREFIX="$PWD/$prefix" build/native/korvane-unregister 5.0 || status=$?
echo "exit status $status"
echo "== tool lists after the uninstall =="
tool_lists
