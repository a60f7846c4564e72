#!/usr/bin/env bash
# Checks that the release artifacts of the checked-out commit come out the
# same wherever they are built: the Linux programs, the Windows programs (64-
# and 32-bit), every debug file, the zips, the .tar.gz and the .deb. One
# clean clone, in a folder of another name and depth than the checkout,
# builds the native, windows and windows-x86 presets and runs CPack; its
# artifacts are compared byte for byte with those of the checkout's own
# build/<preset>, which scripts/test.sh has just built and tested. Prints
# each artifact's sha256 on both sides; a difference, a missing or an extra
# artifact fails. Then a byte changed in one of the clone's artifacts must
# fail the same comparison, or the check itself is broken.
#   scripts/reproducible.sh [work folder]   (default: build/reproducible)
# The checkout's build folders are brought up to date first (nothing to do
# after scripts/test.sh; configured with their preset where missing), and
# CPack packs afresh there. The checkout must hold no uncommitted change,
# since the clone holds none.
#
# The clone builds without the tests (KORVANE_BUILD_TESTS=OFF), the checkout
# with them, as its presets say: building the tests must not change a byte
# of what ships, so the comparison checks that as well. A difference comes
# from the folder or from the tests' option; either is a fault.
# The time stamped into the artifacts is SOURCE_DATE_EPOCH when set (the
# checkout's builds were configured in the same environment), otherwise the
# commit's; each side's is printed. A Windows build whose cross compiler is
# missing is left out, except in CI (CI=true), where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-build/reproducible}
commit=$(git rev-parse HEAD)
jobs=$(nproc 2>/dev/null || echo 2)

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

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "FAIL: the checkout has uncommitted changes; the clone would build commit $commit without them." >&2
  exit 1
fi

work=$(realpath -m "$work")
case "$root/build/" in
  "${work%/}"/*) echo "FAIL: the work folder $work holds the checkout's builds" >&2; exit 1 ;;
esac
rm -rf "$work"
mkdir -p "$work"

# quietly <log> <command>...: the command's output goes to the log, which is
# shown when it fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "FAIL: $*" >&2; return 1; }
}

# The time CMake stamped into a build folder's programs and packages.
stamped_time() {
  sed -n 's/^set(ENV{SOURCE_DATE_EPOCH} \([0-9]*\))$/\1/p' "$1/CPackReproducible.cmake"
}

checkout_times=()
for preset in "${presets[@]}"; do
  build=build/$preset
  SECONDS=0
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build is not configured: configuring and building it with its preset."
    quietly "$work/$preset-configure.log" cmake --preset "$preset"
  fi
  quietly "$work/$preset-build.log" cmake --build --preset "$preset" -j "$jobs"
  # Packages of an earlier version or commit would be extra artifacts.
  rm -rf "$build/packages"
  quietly "$work/$preset-cpack.log" cpack --config "$build/CPackConfig.cmake"
  checkout_times+=("$(stamped_time "$build")")
  echo "== checkout: $preset up to date and packed in $SECONDS s (stamped ${checkout_times[-1]})"
done

# Another name than the checkout's folder, and another depth.
name=elsewhere
[ "$name" = "$(basename "$root")" ] && name=elsewhere-too
clone="$work/clone/$name"
if [ "$(tr -cd / <<<"$clone")" = "$(tr -cd / <<<"$root")" ]; then
  clone="$work/clone/deeper/$name"
fi
git clone -q --no-checkout "$root" "$clone"
git -C "$clone" checkout -q --detach "$commit"
clone_times=()
for preset in "${presets[@]}"; do
  SECONDS=0
  (cd "$clone" &&
    quietly "$work/clone-$preset-configure.log" \
      cmake --preset "$preset" -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF &&
    quietly "$work/clone-$preset-build.log" cmake --build --preset "$preset" -j "$jobs" &&
    quietly "$work/clone-$preset-cpack.log" cpack --config "build/$preset/CPackConfig.cmake")
  clone_times+=("$(stamped_time "$clone/build/$preset")")
  echo "== clone: $preset built and packed in $SECONDS s (stamped ${clone_times[-1]})"
done

# Each preset's artifacts, relative to a folder of build folders; a preset
# without programs or without packages fails, so that nothing passes by
# comparing nothing.
artifacts() {
  local builds=$1 preset kind found
  for preset in "${presets[@]}"; do
    for kind in dist packages; do
      found=$(cd "$builds" && find "$preset/$kind" -maxdepth 1 -type f 2>/dev/null | sort) || true
      if [ -z "$found" ]; then
        echo "FAIL: no artifacts in $builds/$preset/$kind" >&2
        return 1
      fi
      echo "$found"
    done
  done
}

# compare: prints each artifact's sha256 on both sides; the count of those
# that differ is left in $different.
compare() {
  local file first second
  different=0
  for file in "${files[@]}"; do
    first=$(sha256sum <"build/$file" | cut -d' ' -f1)
    second=$(sha256sum <"$clone/build/$file" | cut -d' ' -f1)
    if [ "$first" = "$second" ]; then
      echo "same      $first  $file"
    else
      echo "DIFFERENT $first $second  $file"
      different=$((different + 1))
    fi
  done
}

artifacts build >"$work/checkout.list"
artifacts "$clone/build" >"$work/clone.list"
if ! diff "$work/checkout.list" "$work/clone.list"; then
  echo "FAIL: the checkout (<) and the clone (>) made different sets of artifacts; the clone is left in $clone" >&2
  exit 1
fi
mapfile -t files <"$work/checkout.list"
echo "Commit $commit; checkout: $root; clone: $clone"
compare
if [ "$different" != 0 ]; then
  echo "FAIL: $different of ${#files[@]} artifacts differ; the clone is left in $clone" >&2
  if [ "${checkout_times[*]}" != "${clone_times[*]}" ]; then
    echo "The times stamped differ: checkout ${checkout_times[*]}, clone ${clone_times[*]} (${presets[*]})." >&2
  fi
  exit 1
fi
echo "All ${#files[@]} artifacts are the same in the checkout's builds and the clone's."

# The comparison must see one changed byte, in the middle of one artifact.
changed=$clone/build/${files[0]}
offset=$(($(stat -c %s "$changed") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$changed" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the escaped byte
printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$changed" bs=1 seek="$offset" conv=notrunc status=none
compare >/dev/null
if [ "$different" != 1 ]; then
  echo "FAIL: self-check: with one byte of ${files[0]} changed in the clone, $different artifacts differ, not 1" >&2
  exit 1
fi
echo "Self-check: one byte changed in the clone's ${files[0]} is seen."
rm -rf "$work"
