#!/usr/bin/env bash
# Builds the release artifacts of the checked-out commit twice, from two
# clean clones in folders of different names and depths, and compares their
# bytes: the Linux programs, the Windows programs (64- and 32-bit), every
# debug file, the zips, the .tar.gz and the .deb. Prints each artifact's
# sha256 in both builds; any difference fails.
#   scripts/reproducible.sh [work folder]   (default: build/reproducible)
# The time stamped into them is the commit's (SOURCE_DATE_EPOCH is unset
# here, so that each build reads it from git). A Windows build whose cross
# compiler is missing is left out, except in CI (CI=true), where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-build/reproducible}
commit=$(git rev-parse HEAD)
jobs=$(nproc 2>/dev/null || echo 2)
unset SOURCE_DATE_EPOCH

presets=(native)
for entry in windows:x86_64-w64-mingw32-g++-win32 windows-x86:i686-w64-mingw32-g++-win32; do
  if command -v "${entry#*:}" >/dev/null; then
    presets+=("${entry%%:*}")
  elif [ "${CI:-}" = true ]; then
    echo "${entry#*:} is missing: the ${entry%%:*} build is required in CI." >&2
    exit 1
  else
    echo "Leaving out the ${entry%%:*} build: ${entry#*:} is missing (scripts/setup-debian.sh installs it)."
  fi
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
clones=("$work/first/korvane-register" "$work/second/elsewhere/src")
for clone in "${clones[@]}"; do
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  for preset in "${presets[@]}"; do
    echo "== $clone: $preset"
    (cd "$clone" &&
      cmake --preset "$preset" -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF >/dev/null &&
      cmake --build --preset "$preset" -j "$jobs" >/dev/null &&
      cpack --config "build/$preset/CPackConfig.cmake" >/dev/null)
  done
done

artifacts() {
  (cd "$1/build" && find ./*/dist ./*/packages -maxdepth 1 -type f | sort)
}
if ! diff <(artifacts "${clones[0]}") <(artifacts "${clones[1]}"); then
  echo "FAIL: the two builds made different sets of artifacts" >&2
  exit 1
fi
mapfile -t files < <(artifacts "${clones[0]}")
different=0
echo "Commit $commit, SOURCE_DATE_EPOCH $(git log -1 --format=%ct "$commit"):"
for file in "${files[@]}"; do
  first=$(sha256sum <"${clones[0]}/build/$file" | cut -d' ' -f1)
  second=$(sha256sum <"${clones[1]}/build/$file" | cut -d' ' -f1)
  if [ "$first" = "$second" ]; then
    echo "same      $first  ${file#./}"
  else
    echo "DIFFERENT $first $second  ${file#./}"
    different=$((different + 1))
  fi
done
if [ "$different" != 0 ]; then
  echo "FAIL: $different of ${#files[@]} artifacts differ; both builds are left in $work" >&2
  exit 1
fi
echo "All ${#files[@]} artifacts are the same in both builds."
rm -rf "$work"
