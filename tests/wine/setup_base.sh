#!/usr/bin/env bash
# Makes the run's one base prefix with wineboot; every test copies it.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine

if [ -d "$base" ]; then
  stop_server "$base"
  rm -rf "$base"
fi
mkdir -p "$base"
if ! WINEPREFIX="$base" wineboot -i >"$KORVANE_WINE_ROOT/wineboot.log" 2>&1; then
  cat "$KORVANE_WINE_ROOT/wineboot.log" >&2
  echo "wineboot failed in $base" >&2
  exit 1
fi
# The registry reaches user.reg when the server ends.
stop_server "$base"
[ -f "$base/user.reg" ] || { echo "wineboot left no user.reg in $base" >&2; exit 1; }
