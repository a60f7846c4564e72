#!/usr/bin/env bash
# Installs what is missing (scripts/setup-debian.sh: as root; otherwise it
# stops with the command to run), lints every shell script, then configures,
# builds and tests each preset through its workflow preset. The native tests
# include checks of the Linux build against Wine and the Windows build, so
# the Windows workflow comes first; the 32-bit Windows build (preset
# windows-x86) gets its static checks. Then the native tests once more on a
# build with AddressSanitizer and UndefinedBehaviorSanitizer (preset asan),
# a short fuzz pass (scripts/fuzz.sh 30), and two clean builds of the
# commit compared byte for byte (scripts/reproducible.sh). Where CI=true the
# Windows builds, all Wine tests and the fuzz pass are required; elsewhere
# (a system without dpkg) they are skipped with a notice when Wine, the
# cross compilers or clang's libFuzzer are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh all

jobs=$(nproc 2>/dev/null || echo 2)

# Sourced files are followed; their paths are given from the project's root.
mapfile -t shell_scripts < <(find scripts tests packaging -name '*.sh' | sort)
shellcheck -x -S warning .ci/run "${shell_scripts[@]}"
echo "shellcheck: ${#shell_scripts[@]} scripts and .ci/run clean"

have_windows_tools=yes
for tool in x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-win32 \
            wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { have_windows_tools=no; echo "missing: $tool"; }
done
if [ "$have_windows_tools" = no ] && [ "${CI:-}" = true ]; then
  echo "The Windows build and its Wine tests are required in CI." >&2
  exit 1
fi

# The presets build with Ninja; a build folder that another generator made
# cannot be configured again and is made anew.
for dir in build/native build/windows build/windows-x86 build/asan build/fuzz; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
done

export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
if [ "$have_windows_tools" = yes ]; then
  # One Wine prefix serves the whole run; its tests share one wineserver and
  # run one at a time (the windows test preset).
  cmake --workflow --preset windows
  # Built and checked, not run: no 32-bit Wine here.
  cmake --workflow --preset windows-x86
else
  echo "Skipping the Windows build and its Wine tests (run scripts/setup-debian.sh as root)."
fi
CTEST_PARALLEL_LEVEL="$jobs" cmake --workflow --preset native

# Any sanitizer report aborts the program under test (see the asan test
# preset's environment), which fails its test.
CTEST_PARALLEL_LEVEL="$jobs" cmake --workflow --preset asan

fuzz_status=0
bash scripts/fuzz.sh 30 || fuzz_status=$?
if [ "$fuzz_status" = 77 ] && [ "${CI:-}" != true ]; then
  echo "Skipping the fuzz pass (run scripts/setup-debian.sh as root)."
elif [ "$fuzz_status" != 0 ]; then
  exit "$fuzz_status"
fi

bash scripts/reproducible.sh
