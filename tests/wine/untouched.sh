#!/usr/bin/env bash
# With no host keys there is nothing to write: user.reg keeps its bytes and
# its time, and no temporary file is left in the prefix.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test untouched

p="$workdir/prefix"
copy_prefix "$base" "$p"
cp -a "$p/user.reg" "$workdir/user.reg.before"
stat -c '%y %i %s' "$p/user.reg" >"$workdir/stat.before"
ls -a "$p" >"$workdir/ls.before"

status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.0)
[ "$status" = 0 ] || fail "exit status $status"
if [ -s "$workdir/out" ]; then fail "output: $(cat "$workdir/out")"; fi
same_file "user.reg" "$workdir/user.reg.before" "$p/user.reg"
stat -c '%y %i %s' "$p/user.reg" >"$workdir/stat.after"
same_file "user.reg's time, inode and size" "$workdir/stat.before" "$workdir/stat.after"
ls -a "$p" >"$workdir/ls.after"
same_file "prefix folder listing" "$workdir/ls.before" "$workdir/ls.after"
