#!/usr/bin/env bash
# Sourced by the Wine tests. CTest passes the paths in the environment:
#   KORVANE_WINE_ROOT  folder for the base prefix and each test's own copies
#   KORVANE_NATIVE     the Linux build
#   KORVANE_EXE        the Windows build
#   KORVANE_ROUNDTRIP  the user.reg load-and-save program
set -euo pipefail

export WINEDEBUG=-all
# wineboot must not stop to offer the Mono and Gecko installers; nor run
# winemenubuilder, as it does at every session's start: it writes menu
# entries and file types into the home folder, which nothing here needs, at
# a third of a short session's cost.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8

fixtures="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
base="$KORVANE_WINE_ROOT/base"
readonly SKIP=77

# Outside CI a missing tool skips the test; in CI the tests are required.
skip_or_fail() {
  if [ "${CI:-}" = true ]; then
    echo "required in CI: $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit "$SKIP"
}

need_wine() {
  local tool
  for tool in wine wineboot wineserver; do
    command -v "$tool" >/dev/null || skip_or_fail "'$tool' is not installed (scripts/setup-debian.sh)"
  done
}

need_exe() {
  [ -f "$KORVANE_EXE" ] ||
    skip_or_fail "no Windows build at $KORVANE_EXE (cmake --preset windows && cmake --build build/windows)"
}

need_base() {
  [ -f "$base/user.reg" ] || { echo "no base prefix at $base: its set-up failed" >&2; exit 1; }
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

stop_server() {
  WINEPREFIX="$1" wineserver -k 2>/dev/null || true
  WINEPREFIX="$1" wineserver -w 2>/dev/null || true
}

# A server that outlives each program: the next wine command starts warm.
start_server() {
  WINEPREFIX="$1" wineserver -p
}

# Every prefix below the test's folder gets its server stopped on exit; the
# folder is removed after a pass and kept for a look after a failure.
workdir=
begin_test() {
  workdir="$KORVANE_WINE_ROOT/$1"
  if [ -d "$workdir" ]; then
    local old
    for old in "$workdir"/*/; do [ -f "$old/system.reg" ] && stop_server "${old%/}"; done
    rm -rf "$workdir"
  fi
  mkdir -p "$workdir"
  trap end_test EXIT
}

end_test() {
  local status=$?
  [ "$status" = 0 ] && [ "$failures" != 0 ] && status=1
  local prefix
  for prefix in "$workdir"/*/; do
    [ -f "$prefix/system.reg" ] && stop_server "${prefix%/}"
  done
  if [ "$status" = 0 ]; then
    rm -rf "$workdir"
  elif [ "$status" != "$SKIP" ]; then
    echo "left for inspection: $workdir" >&2
  fi
  exit "$status"
}

# A full copy, except that Wine's DLL folders (nearly all of a prefix's
# 700 MB, never written after wineboot) are hard links. The copy is a new
# folder, so it gets its own wineserver.
copy_prefix() {
  local from="$1" to="$2" shared
  mkdir -p "$to/drive_c/windows"
  for shared in system32 winsxs; do
    [ -d "$from/drive_c/windows/$shared" ] && cp -al "$from/drive_c/windows/$shared" "$to/drive_c/windows/"
  done
  (cd "$from" && tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs -cf - .) |
    (cd "$to" && tar -xpf -)
}

# Imports fixtures/<name>.reg files through Wine (as UTF-16, as regedit
# writes them) and stops the server so that user.reg holds the result.
seed() {
  local prefix="$1" name
  shift
  start_server "$prefix"
  for name in "$@"; do
    seed_one "$prefix" "$name"
  done
  stop_server "$prefix"
}

seed_one() {
  local prefix="$1" name="$2" utf16="$workdir/$2.utf16.reg"
  { printf '\xff\xfe'; sed 's/$/\r/' "$fixtures/$name.reg" | iconv -f UTF-8 -t UTF-16LE; } >"$utf16"
  if ! WINEPREFIX="$prefix" wine_run reg import "$utf16" >"$workdir/$name.import.log" 2>&1; then
    cat "$workdir/$name.import.log" >&2
    echo "wine reg import of $name.reg failed" >&2
    exit 1
  fi
}

# A Wine session spends part of its start waiting on its own processes: two
# sessions to a core keep the cores busy.
session_jobs=$(($(nproc 2>/dev/null || echo 1) * 2))

# Runs a command in a subshell that stops at its first failure, whatever the
# caller's context, and writes its exit status to <file>.
record_status() {  # file command...
  local file="$1"
  shift
  set +e
  (set -e; "$@")
  echo "$?" >"$file"
  set -e
}

# record_status in the background, once fewer than session_jobs of them run.
spawn() {  # file command...
  while [ "$(jobs -rp | wc -l)" -ge "$session_jobs" ]; do wait -n || true; done
  record_status "$@" &
}

# Wine now and then fails to start a process: the shared user data page
# cannot be mapped at its fixed address (c0000018), and the program never
# runs. Such a start is tried again, twice at most; any other outcome stands.
wine_run() {  # wine's arguments...
  local attempt out err status
  out=$(mktemp) err=$(mktemp)
  for attempt in 1 2 3; do
    status=0
    wine "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" = 0 ] || ! grep -qE 'failed to map the shared user data|ShellExecuteEx failed' "$out" "$err"; then
      break
    fi
    echo "Wine did not start 'wine $*' (attempt $attempt of 3): $(tr '\n' ' ' <"$err")" >&2
  done
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  return "$status"
}

# Runs a program with stdout to a file; prints the exit status.
run_status() {
  local out="$1"
  shift
  local status=0
  "$@" >"$out" 2>>"$workdir/stderr.log" || status=$?
  echo "$status"
}

run_linux() {  # prefix out args...
  local prefix="$1" out="$2"
  shift 2
  WINEPREFIX="$prefix" run_status "$out" "$KORVANE_NATIVE" "$@"
}

run_windows() {  # prefix out args...
  local prefix="$1" out="$2"
  shift 2
  WINEPREFIX="$prefix" run_status "$out" wine_run "$KORVANE_EXE" "$@"
}

# The sections of the host's keys (Software\MapInfo and below), each with
# the blank lines that follow it.
host_sections() {
  awk '/^\[/ { host = (tolower($0) ~ /^\[software\\\\mapinfo(\\\\|\])/) } host' "$1"
}

other_sections() {
  awk '/^\[/ { host = (tolower($0) ~ /^\[software\\\\mapinfo(\\\\|\])/) } !host' "$1"
}

# A Korvane entry (5.1, in C:\Apps\Korvane) as `wine reg query` lists it:
# its key, then its values.
korvane_entry() {  # key
  cat <<ENTRY
$1
    Autoload    REG_DWORD    0x0
    Description    REG_SZ    Network Analysis System
    Location    REG_SZ    C:\\Apps\\Korvane\\korvane5.mbx
    OrlindeKey    REG_DWORD    0x5
    Owner    REG_SZ    USER_DEFINED
    Title    REG_SZ    Korvane 5.1
ENTRY
}

# Modification times differ between any two runs.
mask_times() {
  sed -E 's/^(\[.*\]) [0-9]+$/\1 TIME/; s/^#time=[0-9a-f]+$/#time=TIME/'
}

same_file() {  # what a b
  if ! cmp -s "$2" "$3"; then
    fail "$1 differ: $2 $3"
    diff -u "$2" "$3" | head -40 >&2 || true
  fi
}

# Exports Software\MapInfo through Wine: <out> holds the file's bytes (UTF-16,
# empty when the export failed), <out>.txt the same as UTF-8 for reading, and
# <out>.log what reg and Wine's error channel printed, with the exit status,
# to be shown with a failure (CI keeps no files).
export_host() {  # prefix out
  local status=0
  WINEPREFIX="$1" WINEDEBUG=fixme-all wine_run reg export 'HKCU\Software\MapInfo' "$2" /y >"$2.log" 2>&1 ||
    status=$?
  echo "exit status $status, $(stat -c %s "$2" 2>/dev/null || echo no) bytes" >>"$2.log"
  if [ "$status" != 0 ] || [ ! -s "$2" ]; then
    : >"$2"
  fi
  iconv -f UTF-16 -t UTF-8 "$2" | tr -d '\r' >"$2.txt"
}

# Compares exports by their bytes; shows the difference as text.
same_export() {  # what a b
  local failed=no file
  for file in "$2" "$3"; do
    if [ ! -s "$file" ]; then
      failed=yes
      echo "wine reg export into $file failed:" >&2
      sed 's/^/  /' "$file.log" >&2
    fi
  done
  if [ "$failed" = yes ]; then
    fail "$1: wine reg export failed"
    return
  fi
  if ! cmp -s "$2" "$3"; then
    fail "$1 differ: $2 $3"
    diff -u "$2.txt" "$3.txt" | head -60 >&2 || true
  fi
}

# For each host section of <file>: its key and whether its #time is still the
# one <seed> has ("kept") or not ("touched").
time_changes() {  # seed file
  local times='/^\[/ { key = $0; sub(/ [0-9]+$/, "", key); host = (tolower(key) ~ /^\[software\\\\mapinfo(\\\\|\])/) }
               /^#time=/ && host'
  awk "$times"' { print key "\t" $0 }' "$1" >"$workdir/seed.times"
  awk "$times"' { print key "\t" $0 }' "$2" |
    awk -F'\t' 'NR == FNR { seen[$1] = $2; next } { print $1, (seen[$1] == $2 ? "kept" : "touched") }' \
      "$workdir/seed.times" -
}
