#!/usr/bin/env bash
# While the prefix's wineserver runs (it would overwrite user.reg on exit),
# the Linux build refuses and names the prefix; once it is gone, it runs.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test running_server

p="$workdir/prefix"
copy_prefix "$base" "$p"
seed "$p" wine_reads
cp -a "$p/user.reg" "$workdir/user.reg.before"
stat -c '%y %i' "$p/user.reg" >"$workdir/stat.before"

WINEPREFIX="$p" wineserver -p
status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.0)
[ "$status" = 1 ] || fail "exit status $status while the server runs"
head -1 "$workdir/out" | grep -q '^Exception ERegistryException in module korvane-register at [0-9A-F]\{8\}\.$' ||
  fail "report line 1: $(head -1 "$workdir/out")"
grep -Fq "$p" "$workdir/out" || fail "the report does not name the prefix: $(cat "$workdir/out")"
[ "$(tail -c 2 "$workdir/out" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "report does not end in CR LF"
same_file "user.reg" "$workdir/user.reg.before" "$p/user.reg"
stat -c '%y %i' "$p/user.reg" >"$workdir/stat.after"
same_file "user.reg's time and inode" "$workdir/stat.before" "$workdir/stat.after"
stop_server "$p"

status=$(run_linux "$p" "$workdir/out.after" 'C:\Apps\Korvane' 5.0)
[ "$status" = 0 ] || fail "exit status $status once the server is gone: $(cat "$workdir/out.after")"
grep -q '"Title"="Korvane 5.0"' "$p/user.reg" || fail "no entry written once the server is gone"
