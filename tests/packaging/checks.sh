# Sourced by the packaging checks. A failed check is counted and the script
# goes on, so one run names every fault; a work folder that saw a failure is
# kept for inspection.
# shellcheck shell=bash

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# fresh_work_folder <dir>: the folder, empty (what an earlier run left goes).
fresh_work_folder() {
  rm -rf "$1"
  mkdir -p "$1"
}

# finish_checks [work dir]: exits 1 after any failure, keeping the folder;
# otherwise removes it and exits 0.
finish_checks() {
  if [ "$failures" != 0 ]; then
    if [ -n "${1:-}" ]; then echo "left for inspection: $1" >&2; fi
    exit 1
  fi
  if [ -n "${1:-}" ]; then rm -rf "$1"; fi
  exit 0
}
