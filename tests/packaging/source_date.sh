#!/usr/bin/env bash
# Where the time stamped into what ships comes from, as CMake reports it when
# it configures: SOURCE_DATE_EPOCH from the environment first, else the
# commit's time, else, in a copy of the sources without git, the date of the
# changelog's newest entry.
#   source_date.sh <source dir> <work dir>
set -euo pipefail
source=$1 work=$2
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"
fresh_work_folder "$work"
mkdir "$work/copy"

# The time CMake configures with, for the given sources and environment.
configured_time() {
  local sources=$1
  shift
  rm -rf "$work/build"
  env "$@" cmake -S "$sources" -B "$work/build" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; return 1; }
  sed -n 's/^-- Time stamped into what ships: \([0-9]*\) .*/\1/p' "$work/configure.log"
}
expect() {
  if [ "$2" = "$3" ]; then
    echo "$1: $2"
  else
    fail "$1: configured with '$2', expected '$3'"
  fi
}

tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/copy" -xf -
changelog_date=$(sed -n 's/^ -- .*  //p' "$source/packaging/debian/changelog.in" | head -n 1)
expect "a copy without git" "$(configured_time "$work/copy" -u SOURCE_DATE_EPOCH)" \
  "$(date -u -d "$changelog_date" +%s)"
expect "a copy without git, SOURCE_DATE_EPOCH set" \
  "$(configured_time "$work/copy" SOURCE_DATE_EPOCH=1234567890)" 1234567890
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  expect "the checkout" "$(configured_time "$source" -u SOURCE_DATE_EPOCH)" \
    "$(git -C "$source" log -1 --format=%ct)"
fi
finish_checks "$work"
