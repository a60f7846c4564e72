#!/usr/bin/env bash
# Starts or stops the Wine session that the end-to-end tests share.
# usage: wine_session.sh start WINE WINESERVER DESKTOP_HOLDER
#        wine_session.sh stop WINE WINESERVER   (WINEPREFIX in the environment)
#
# Wine's helper processes keep the standard handles of whichever program
# started them, and CTest waits until every holder of a test's output has
# gone. Started here, on /dev/null and under a long-lived server, they hold
# no test's output and stay up for the whole run; the desktop holder
# (desktop_holder.cc) keeps explorer among them.
set -euo pipefail
wine=$2
wineserver=$3
case "$1" in
  start)
    mkdir -p "$WINEPREFIX" || exit 1
    # Fails harmlessly when a server for this prefix is still running.
    "$wineserver" -p600 </dev/null >/dev/null 2>&1 || true
    # The first program on a new server waits for the session's boot, which
    # makes the prefix when it is new; any program does. wineboot -i on top
    # would boot a second time: with two services.exe, a service started on
    # demand never comes up, and explorer, which starts RpcSs when a program
    # first needs the desktop, keeps that program waiting 10 s for it.
    log="$WINEPREFIX/wineboot.log"
    if ! "$wine" cmd /c exit </dev/null >"$log" 2>&1; then
      cat "$log" >&2
      exit 1
    fi
    "$wine" "$4" </dev/null >/dev/null 2>&1 &
    ;;
  stop)
    # A server that has already gone is no failure.
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start WINE WINESERVER DESKTOP_HOLDER | stop WINE WINESERVER" >&2
    exit 2
    ;;
esac
