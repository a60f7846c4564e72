#!/usr/bin/env bash
# The report names the program's file as it is called, also at a path longer
# than MAX_PATH (260 characters), where a buffer of that size held part of
# the file's name or of a folder's. Neither Windows nor Wine starts a program
# at such a path through CreateProcess, so no Windows test program can;
# Wine's loader, started from Linux, does.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_exe
need_base
begin_test module_name

p="$workdir/prefix"
copy_prefix "$base" "$p"
start_server "$p"
printf "Exception EConvertError in module setup-helper.exe at ########.\n'b' is not a valid integer value.\r\n" \
  >"$workdir/wanted"
name="folder-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
# Past MAX_PATH, and past twice that: the name's buffer grows twice.
for levels in 5 12; do
  folder="$workdir/long$levels"
  for ((level = 0; level < levels; level++)); do folder+="/$name$level"; done
  mkdir -p "$folder"
  program="$folder/setup-helper.exe"
  cp "$KORVANE_EXE" "$program"
  # Wine names it Z: and the same path.
  length=$((${#program} + 2))
  [ "$length" -gt $((levels < 10 ? 260 : 520)) ] || fail "a path of $length characters proves nothing"
  status=$(WINEPREFIX="$p" run_status "$workdir/out" wine_run "$program" 'C:\Apps' beta)
  [ "$status" = 1 ] || fail "exit status $status at a path of $length characters"
  sed -E '1s/ at [0-9A-F]{8}\.$/ at ########./' "$workdir/out" >"$workdir/shown"
  same_file "report at a path of $length characters" "$workdir/wanted" "$workdir/shown"
done
