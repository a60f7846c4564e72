#!/usr/bin/env bash
# Builds both presets and runs every test. The Windows tests run under Wine;
# where CI=true they are required, elsewhere they are skipped with a notice
# when Wine or the cross compiler is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

have_windows_tools=yes
for tool in x86_64-w64-mingw32-g++ wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { have_windows_tools=no; echo "missing: $tool"; }
done
if [ "$have_windows_tools" = no ]; then
  if [ "${CI:-}" = true ]; then
    echo "The Windows build and its Wine tests are required in CI." >&2
    exit 1
  fi
  echo "Skipping the Windows build and its Wine tests (run scripts/setup-debian.sh as root)."
  exit 0
fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# One Wine prefix serves the whole run; its tests share one wineserver.
ctest --preset windows
