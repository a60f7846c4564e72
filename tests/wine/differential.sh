#!/usr/bin/env bash
# differential.sh <scenario>: the Windows build under Wine and the Linux build
# start from identical copies of one prefix seeded through Wine; afterwards
# both registries (as Wine exports them and as user.reg holds the host's
# sections), the reports and the exit statuses must agree.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"

scenario="$1"
folder='C:\Apps\Korvane'
runs=1
program=register
unchanged=no  # yes: the run fails before it reads the registry, so user.reg keeps its bytes
case "$scenario" in
  # scenario           seed fixture        version   expected outcome
  complete)            seed=complete;          version=5.0; status=0 ;;
  rerun)               seed=complete;          version=5.0; status=0; runs=2 ;;
  other_editions)      seed=other_editions;    version=5.3; status=0 ;;
  other_tools)         seed=other_tools;       version=5.0; status=0 ;;
  non_slot_names)      seed=non_slot_names;    version=5.0; status=0 ;;
  non_ascii_folder)    seed=complete;          version=5.0; status=0; folder='C:\Programme\Körvane Ärger' ;;
  wrong_type_middle)   seed=wrong_type_middle; version=5.0; status=1
                       class=ERegistryException; message="Invalid data type for 'OrlindeKey'." ;;
  marker_too_long)     seed=marker_too_long;   version=5.0; status=1
                       class=ERegistryException; message="Failed to get data for 'OrlindeKey'." ;;
  marker_four_bytes)   seed=marker_four_bytes; version=5.0; status=1
                       class=ERegistryException; message="Invalid data type for 'OrlindeKey'." ;;
  bad_version)         seed=complete;          version=beta; status=1; unchanged=yes
                       class=EConvertError; message="'b' is not a valid integer value." ;;
  unregister)          seed=complete;          version=5.0; status=0; program=unregister ;;
  unregister_twice)    seed=complete;          version=5.7; status=0; program=unregister; runs=2 ;;
  unregister_wrong_type) seed=wrong_type_middle; version=5.0; status=1; program=unregister
                       class=ERegistryException; message="Invalid data type for 'OrlindeKey'." ;;
  unregister_bad_version) seed=complete;       version=x;   status=1; program=unregister; unchanged=yes
                       class=EConvertError; message="'x' is not a valid integer value." ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac

args=("$folder" "$version")
if [ "$program" = unregister ]; then
  KORVANE_EXE="$KORVANE_UNREGISTER_EXE"
  KORVANE_NATIVE="$KORVANE_NATIVE_UNREGISTER"
  args=("$version")
fi

need_wine
need_exe
need_base
begin_test "diff_$scenario"
w="$workdir"

copy_prefix "$base" "$w/seed"
seed "$w/seed" "$seed"
copy_prefix "$w/seed" "$w/win"
copy_prefix "$w/seed" "$w/lin"

# The two sides run side by side; each leaves its results in files.
windows_side() {
  start_server "$w/win"
  for run in $(seq "$runs"); do
    run_windows "$w/win" "$w/win.out.$run" "${args[@]}" >"$w/win.status.$run"
  done
  export_host "$w/win" "$w/win.export"
  stop_server "$w/win"
}

linux_side() {
  for run in $(seq "$runs"); do
    run_linux "$w/lin" "$w/lin.out.$run" "${args[@]}" >"$w/lin.status.$run"
  done
  # Wine rewrites user.reg when its server ends: keep the Linux build's bytes.
  cp "$w/lin/user.reg" "$w/lin.user.reg"
  export_host "$w/lin" "$w/lin.export"
  stop_server "$w/lin"
}

windows_side &
windows_pid=$!
linux_side
wait "$windows_pid"

# The host's sections as the Linux build wrote them must read as Wine wrote
# its own.
host_sections "$w/win/user.reg" | mask_times >"$w/win.host"
host_sections "$w/lin.user.reg" | mask_times >"$w/lin.host"
same_file "host sections of user.reg (times masked)" "$w/win.host" "$w/lin.host"
time_changes "$w/seed/user.reg" "$w/win/user.reg" >"$w/win.times"
time_changes "$w/seed/user.reg" "$w/lin.user.reg" >"$w/lin.times"
same_file "keys whose time changed" "$w/win.times" "$w/lin.times"
if [ "$unchanged" = yes ]; then
  same_file "user.reg after a run that failed early" "$w/seed/user.reg" "$w/lin.user.reg"
fi
same_export "exports of HKCU\\Software\\MapInfo" "$w/win.export" "$w/lin.export"

# Reports: the same bytes apart from the module name and the place.
normalize() { sed -E '1s/^(Exception [A-Za-z]+ in module )[^ ]+ at [0-9A-F]{8}\.$/\1M at PLACE./' "$1"; }
for run in $(seq "$runs"); do
  win_status=$(cat "$w/win.status.$run")
  lin_status=$(cat "$w/lin.status.$run")
  [ "$win_status" = "$lin_status" ] || fail "run $run: exit status $win_status (Windows) vs $lin_status (Linux)"
  [ "$lin_status" = "$status" ] || fail "run $run: exit status $lin_status, expected $status"
  normalize "$w/win.out.$run" >"$w/win.norm.$run"
  normalize "$w/lin.out.$run" >"$w/lin.norm.$run"
  same_file "run $run: reports (module and place masked)" "$w/win.norm.$run" "$w/lin.norm.$run"
  if [ "$status" = 0 ]; then
    expected=""
  else
    expected=$(printf 'Exception %s in module M at PLACE.\n%s\r\nx' "$class" "$message")
    expected=${expected%x}
    grep -q "^Exception $class in module korvane-$program.exe at [0-9A-F]\{8\}\.$" "$w/win.out.$run" ||
      fail "run $run: Windows report does not name korvane-$program.exe: $(head -1 "$w/win.out.$run")"
    grep -q "^Exception $class in module korvane-$program at [0-9A-F]\{8\}\.$" "$w/lin.out.$run" ||
      fail "run $run: Linux report does not name korvane-$program: $(head -1 "$w/lin.out.$run")"
  fi
  actual=$(cat "$w/lin.norm.$run"; printf x)
  [ "${actual%x}" = "$expected" ] ||
    fail "run $run: report $(od -c "$w/lin.out.$run" | head -5), expected $(printf %q "$expected")"
done

# Guards against two builds agreeing on doing nothing.
if [ "$status" = 0 ] && [ "$program" = register ]; then
  grep -Fq "\"Title\"=\"Korvane $version\"" "$w/win.export.txt" || fail "no entry written by the Windows build"
elif [ "$status" = 0 ]; then
  ! grep -Fq '"OrlindeKey"=dword:00000005' "$w/win.export.txt" || fail "an entry of edition 5 is left"
  grep -Fq '"Title"="Geocoder"' "$w/win.export.txt" || fail "another tool's entry went too"
  grep -Fiq 'Professional\1000\tools]' "$w/win.export.txt" || fail "an emptied tools key went too"
fi
