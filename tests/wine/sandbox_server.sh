#!/usr/bin/env bash
# A wineserver of the prefix that runs with a /tmp of its own, as in a
# Flatpak or Proton sandbox or a chroot: its lock file is out of the Linux
# build's sight. Both programs must still see it running and refuse, leaving
# user.reg as it is; once it has gone, they run. The sandbox is a mount
# namespace with a tmpfs on the user's folder of Wine's servers in /tmp: the
# rest of /tmp stays in sight, where the checkout, and so the prefix, may
# lie.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test sandbox_server

unshare --mount --propagation private true 2>/dev/null ||
  skip_or_fail "no mount namespace can be made here (unshare --mount takes root)"

p="$workdir/prefix"
copy_prefix "$base" "$p"
seed "$p" wine_reads
cp -a "$p/user.reg" "$workdir/user.reg.before"

# Started in the foreground, the server is the process unshare becomes.
servers="/tmp/.wine-$(id -u)"
mkdir -p "$servers"
chmod 700 "$servers"
WINEPREFIX="$p" unshare --mount --propagation private \
  sh -c 'mount -t tmpfs -o "$2" sandbox "$1" && exec wineserver -f -p' \
  sh "$servers" "mode=0700,uid=$(id -u),gid=$(id -g)" 2>"$workdir/server.log" &
server=$!
stop_sandbox() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap 'status=$?; stop_sandbox; (exit "$status"); end_test' EXIT

# Up once it works in its server folder, with the registry loaded.
deadline=$((SECONDS + 60))
until [[ "$(readlink "/proc/$server/cwd" 2>/dev/null)" == */server-* ]]; do
  kill -0 "$server" 2>/dev/null || { fail "the sandboxed wineserver ended: $(cat "$workdir/server.log")"; exit 1; }
  [ "$SECONDS" -lt "$deadline" ] || { fail "the sandboxed wineserver did not come up"; exit 1; }
  sleep 0.1
done
if [ -e "$servers/$(basename "$(readlink "/proc/$server/cwd")")/socket" ]; then
  fail "the sandboxed server's folder is in sight in /tmp"
fi

for program in register unregister; do
  if [ "$program" = register ]; then
    status=$(run_linux "$p" "$workdir/$program.out" 'C:\Apps\Korvane' 5.0)
  else
    status=$(WINEPREFIX="$p" run_status "$workdir/$program.out" "$KORVANE_NATIVE_UNREGISTER" 5.0)
  fi
  [ "$status" = 1 ] || fail "$program: exit status $status while the sandboxed server runs"
  head -1 "$workdir/$program.out" |
    grep -q "^Exception ERegistryException in module korvane-$program at [0-9A-F]\{8\}\.$" ||
    fail "$program: report line 1: $(head -1 "$workdir/$program.out")"
  grep -Fq "The Wine prefix '$p' is in use by a running wineserver" "$workdir/$program.out" ||
    fail "$program: report: $(cat "$workdir/$program.out")"
  same_file "$program: user.reg" "$workdir/user.reg.before" "$p/user.reg"
done

stop_sandbox
status=$(run_linux "$p" "$workdir/out.after" 'C:\Apps\Korvane' 5.0)
[ "$status" = 0 ] || fail "exit status $status once the server is gone: $(cat "$workdir/out.after")"
grep -q '"Title"="Korvane 5.0"' "$p/user.reg" || fail "no entry written once the server is gone"
