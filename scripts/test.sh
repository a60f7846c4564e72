#!/usr/bin/env bash
# Builds both presets, then runs every test. The native tests include checks
# of the Linux build against Wine and the Windows build, so both builds come
# first. Where CI=true the Windows build and all Wine tests are required;
# elsewhere they are skipped with a notice when Wine or the cross compiler
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

have_windows_tools=yes
for tool in x86_64-w64-mingw32-g++ wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { have_windows_tools=no; echo "missing: $tool"; }
done
if [ "$have_windows_tools" = no ] && [ "${CI:-}" = true ]; then
  echo "The Windows build and its Wine tests are required in CI." >&2
  exit 1
fi

cmake --preset native -DKORVANE_BUILD_TESTS=ON >/dev/null
cmake --build --preset native -j "$jobs"
if [ "$have_windows_tools" = yes ]; then
  cmake --preset windows -DKORVANE_BUILD_TESTS=ON >/dev/null
  cmake --build --preset windows -j "$jobs"
fi

ctest --preset native -j "$jobs"
if [ "$have_windows_tools" = no ]; then
  echo "Skipping the Windows build and its Wine tests (run scripts/setup-debian.sh as root)."
  exit 0
fi
# One Wine prefix serves the whole run; its tests share one wineserver.
ctest --preset windows
