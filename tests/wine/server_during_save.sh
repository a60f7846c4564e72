#!/usr/bin/env bash
# A Windows program of the prefix starts its wineserver while the Linux build
# writes the new user.reg: the server loads the old file and writes it back
# when it ends. The run is stopped while its temporary file is being
# written, `wine reg add` runs to its end (its server still up, or gone
# again), then the run goes on: it must fail with a report, and the run made
# again once the server is gone must register.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test server_during_save

# Keys enough to make the write last while a loop looks for the temporary file.
bulk() {
  awk 'BEGIN { for (i = 0; i < 30000; i++)
                 printf "\n[Software\\\\Bulk\\\\K%d] 1700000000\n#time=1da1b2c3d4e5f60\n\"V\"=\"%0100d\"\n", i, i }'
}

# Starts the Linux build on <prefix> and stops it while its temporary file
# stands, that is before the rename; its pid is left in `run`. Tries a few
# times, as the loop can miss so short a write.
run=
run_stopped_in_save() {  # prefix seed out
  local prefix="$1" seed="$2" out="$3" tmp="$1/user.reg.korvane-register-tmp" attempt
  for attempt in 1 2 3 4 5; do
    cp "$seed" "$prefix/user.reg"
    WINEPREFIX="$prefix" "$KORVANE_NATIVE" 'C:\Apps\Korvane' 5.0 >"$out" 2>>"$workdir/stderr.log" &
    run=$!
    deadline=$((SECONDS + 60))
    while [ ! -e "$tmp" ] && kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do :; done
    kill -STOP "$run" 2>/dev/null || true
    [ -e "$tmp" ] && return
    kill -CONT "$run" 2>/dev/null || true
    wait "$run" || true
    echo "attempt $attempt: the save ended before it could be stopped" >&2
  done
  return 1
}

copy_prefix "$base" "$workdir/seeded"
seed "$workdir/seeded" wine_reads
bulk >>"$workdir/seeded/user.reg"

for server in still_up gone_again; do
  p="$workdir/$server"
  copy_prefix "$workdir/seeded" "$p"
  cp "$p/user.reg" "$workdir/$server.seed"
  if ! run_stopped_in_save "$p" "$workdir/$server.seed" "$workdir/$server.out"; then
    fail "$server: the run could not be stopped during its save"
    continue
  fi
  WINEPREFIX="$p" wine_run reg add 'HKCU\Software\Trial' /v Added /d yes /f >"$workdir/$server.add.log" 2>&1 ||
    fail "$server: wine reg add failed: $(cat "$workdir/$server.add.log")"
  [ "$server" = gone_again ] && WINEPREFIX="$p" wineserver -w
  kill -CONT "$run"
  status=0
  wait "$run" || status=$?
  [ "$status" = 1 ] || fail "$server: exit status $status with a wineserver started during the save"
  grep -Fq "A wineserver of the Wine prefix '$p' started while '$p/user.reg' was being saved" \
    "$workdir/$server.out" || fail "$server: report: $(cat "$workdir/$server.out")"
  stop_server "$p"
  if grep -q '"Title"="Korvane 5.0"' "$p/user.reg"; then kept=kept; else kept=lost; fi
  echo "$server: once the server had ended, the failed run's entry was $kept"

  status=$(run_linux "$p" "$workdir/$server.again" 'C:\Apps\Korvane' 5.0)
  [ "$status" = 0 ] || fail "$server: run made again: exit status $status: $(cat "$workdir/$server.again")"
  grep -q '"Title"="Korvane 5.0"' "$p/user.reg" || fail "$server: run made again wrote no entry"
done
