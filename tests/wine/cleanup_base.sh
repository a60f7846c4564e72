#!/usr/bin/env bash
# Ends the base prefix's server (if a test left one) and frees its space.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
command -v wineserver >/dev/null || exit 0
if [ -d "$base" ]; then
  stop_server "$base"
  rm -rf "$base"
fi
