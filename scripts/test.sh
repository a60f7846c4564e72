#!/usr/bin/env bash
# Installs what is missing (scripts/setup-debian.sh: as root; otherwise it
# stops with the command to run), lints every shell script, then configures,
# builds and tests each preset as its workflow preset would, the build and
# the tests as two steps. The native tests include checks of the Linux build
# against Wine and the Windows build, so the Windows presets come first; the
# 32-bit Windows build (preset windows-x86) gets its static checks. Then the
# native tests once more on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan), a short fuzz pass
# (scripts/fuzz.sh 30), and one clean clone of the commit whose artifacts
# are compared byte for byte with those of the builds above
# (scripts/reproducible.sh). Where CI=true the Windows builds, all Wine tests
# and the fuzz pass are required; elsewhere (a system without dpkg) they are
# skipped with a notice when Wine, the cross compilers or clang's libFuzzer
# are missing.
# Each step prints its time as it ends ("step <name>: <seconds> s"), and a
# table of them, slowest first, closes the run, also one that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# The wall-clock time in tenths of a second.
tenths() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((now / 100000))
}
seconds_since() {
  local took=$(($(tenths) - $1))
  echo "$((took / 10)).$((took % 10))"
}
step_times=()
current_step='' step_start=0 run_start=$(tenths)
end_step() {
  local took status=$1
  took=$(seconds_since "$step_start")
  echo "step $current_step: $took s$status"
  step_times+=("$took $current_step$status")
  current_step=''
}
# step <name> <command>...: runs one step of the run, timed. A command that
# fails ends the run (set -e), and the table still comes.
step() {
  current_step=$1 step_start=$(tenths)
  shift
  echo "== step $current_step"
  "$@"
  end_step ''
}
step_table() {
  local status=$?
  [ -n "$current_step" ] && end_step ' (failed)'
  [ ${#step_times[@]} = 0 ] && return
  echo "Step times, slowest first (seconds):"
  printf '%s\n' "${step_times[@]}" | LC_ALL=C sort -rn | awk '{ printf "%8s  ", $1; $1 = ""; print substr($0, 2) }'
  printf '%8s  %s\n' "$(seconds_since "$run_start")" "total"
  return "$status"
}
trap step_table EXIT

step setup bash scripts/setup-debian.sh all

jobs=$(nproc 2>/dev/null || echo 2)

# Sourced files are followed; their paths are given from the project's root.
lint() {
  local shell_scripts
  mapfile -t shell_scripts < <(find scripts tests packaging -name '*.sh' | sort)
  shellcheck -x -S warning .ci/run "${shell_scripts[@]}"
  echo "shellcheck: ${#shell_scripts[@]} scripts and .ci/run clean"
}
step shellcheck lint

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
# What each workflow preset does, in two steps: the build and the tests.
build() { cmake --preset "$1" && cmake --build --preset "$1"; }
if [ "$have_windows_tools" = yes ]; then
  # One Wine prefix serves the whole run; its tests share one wineserver and
  # run one at a time (the windows test preset).
  step "windows build" build windows
  step "windows tests" ctest --preset windows
  # Built and checked, not run: no 32-bit Wine here.
  step "windows-x86 build" build windows-x86
  step "windows-x86 checks" ctest --preset windows-x86
else
  echo "Skipping the Windows build and its Wine tests (run scripts/setup-debian.sh as root)."
fi
export CTEST_PARALLEL_LEVEL="$jobs"
step "native build" build native
step "native tests" ctest --preset native

# Any sanitizer report aborts the program under test (see the asan test
# preset's environment), which fails its test.
step "asan build" build asan
step "asan tests" ctest --preset asan

fuzz() {
  local status=0
  bash scripts/fuzz.sh 30 || status=$?
  if [ "$status" = 77 ] && [ "${CI:-}" != true ]; then
    echo "Skipping the fuzz pass (run scripts/setup-debian.sh as root)."
  else
    return "$status"
  fi
}
step fuzz fuzz

step reproducible bash scripts/reproducible.sh
