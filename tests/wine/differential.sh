#!/usr/bin/env bash
# differential.sh [scenario...]: in each scenario the Windows build under
# Wine and the Linux build start from identical copies of one prefix seeded
# through Wine; afterwards both registries (as Wine exports them and as
# user.reg holds the host's sections), the reports and the exit statuses
# must agree. Every scenario (or those named) runs in this one test: each
# seed fixture is imported once, then the scenarios' sides run, several Wine
# sessions at a time. Each scenario's outcome is printed under its name; the
# test fails naming those that failed.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"

all_scenarios=(complete rerun other_editions other_tools non_slot_names non_ascii_folder
  wrong_type_middle marker_too_long marker_four_bytes bad_version
  unregister unregister_twice unregister_wrong_type unregister_bad_version)

# Sets the scenario's variables; the programs' variables too, so it runs in
# a subshell of the scenario's own.
settings() {  # scenario
  folder='C:\Apps\Korvane'
  runs=1
  program=register
  unchanged=no  # yes: the run fails before it reads the registry, so user.reg keeps its bytes
  case "$1" in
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
    *) echo "unknown scenario '$1'" >&2; return 2 ;;
  esac
  args=("$folder" "$version")
  if [ "$program" = unregister ]; then
    KORVANE_EXE="$KORVANE_UNREGISTER_EXE"
    KORVANE_NATIVE="$KORVANE_NATIVE_UNREGISTER"
    args=("$version")
  fi
}

seed_of() {  # scenario
  (settings "$1" && echo "$seed")
}

scenarios=("$@")
[ "${#scenarios[@]}" -gt 0 ] || scenarios=("${all_scenarios[@]}")
seeds=()
for s in "${scenarios[@]}"; do
  fixture=$(seed_of "$s") || exit 2
  [[ " ${seeds[*]} " == *" $fixture "* ]] || seeds+=("$fixture")
done

need_wine
need_exe
need_base
begin_test differential
w="$workdir"

# Prefixes: seed.<fixture>, and <scenario>.win and <scenario>.lin copied from
# their seed; each side leaves its results in <scenario>/.
seed_prefix() {  # fixture
  copy_prefix "$base" "$w/seed.$1"
  seed "$w/seed.$1" "$1"
}

windows_side() {  # scenario
  local p="$w/$1.win" r="$w/$1" run
  settings "$1"
  copy_prefix "$w/seed.$seed" "$p"
  start_server "$p"
  for run in $(seq "$runs"); do
    run_windows "$p" "$r/win.out.$run" "${args[@]}" >"$r/win.status.$run"
  done
  export_host "$p" "$r/win.export"
  stop_server "$p"
}

linux_side() {  # scenario
  local p="$w/$1.lin" r="$w/$1" run
  settings "$1"
  copy_prefix "$w/seed.$seed" "$p"
  for run in $(seq "$runs"); do
    run_linux "$p" "$r/lin.out.$run" "${args[@]}" >"$r/lin.status.$run"
  done
  # Wine rewrites user.reg when its server ends: keep the Linux build's bytes.
  cp "$p/user.reg" "$r/lin.user.reg"
  export_host "$p" "$r/lin.export"
  stop_server "$p"
}

# Reports: the same bytes apart from the module name and the place.
normalize() { sed -E '1s/^(Exception [A-Za-z]+ in module )[^ ]+ at [0-9A-F]{8}\.$/\1M at PLACE./' "$1"; }

check_scenario() {  # scenario
  local r="$w/$1" run side
  settings "$1"
  local seeded="$w/seed.$seed/user.reg" win="$w/$1.win/user.reg"
  if [ "$(cat "$w/seed.$seed.status")" != 0 ]; then
    fail "$seed.reg could not be seeded through Wine"
    return 1
  fi
  for side in windows linux; do
    [ "$(cat "$r/$side.status")" = 0 ] || fail "the $side side stopped with exit status $(cat "$r/$side.status")"
  done
  [ "$failures" = 0 ] || return 1

  # The host's sections as the Linux build wrote them must read as Wine
  # wrote its own.
  host_sections "$win" | mask_times >"$r/win.host"
  host_sections "$r/lin.user.reg" | mask_times >"$r/lin.host"
  same_file "host sections of user.reg (times masked)" "$r/win.host" "$r/lin.host"
  time_changes "$seeded" "$win" >"$r/win.times"
  time_changes "$seeded" "$r/lin.user.reg" >"$r/lin.times"
  same_file "keys whose time changed" "$r/win.times" "$r/lin.times"
  if [ "$unchanged" = yes ]; then
    same_file "user.reg after a run that failed early" "$seeded" "$r/lin.user.reg"
  fi
  same_export "exports of HKCU\\Software\\MapInfo" "$r/win.export" "$r/lin.export"

  for run in $(seq "$runs"); do
    win_status=$(cat "$r/win.status.$run")
    lin_status=$(cat "$r/lin.status.$run")
    [ "$win_status" = "$lin_status" ] || fail "run $run: exit status $win_status (Windows) vs $lin_status (Linux)"
    [ "$lin_status" = "$status" ] || fail "run $run: exit status $lin_status, expected $status"
    normalize "$r/win.out.$run" >"$r/win.norm.$run"
    normalize "$r/lin.out.$run" >"$r/lin.norm.$run"
    same_file "run $run: reports (module and place masked)" "$r/win.norm.$run" "$r/lin.norm.$run"
    if [ "$status" = 0 ]; then
      expected=""
    else
      expected=$(printf 'Exception %s in module M at PLACE.\n%s\r\nx' "$class" "$message")
      expected=${expected%x}
      grep -q "^Exception $class in module korvane-$program.exe at [0-9A-F]\{8\}\.$" "$r/win.out.$run" ||
        fail "run $run: Windows report does not name korvane-$program.exe: $(head -1 "$r/win.out.$run")"
      grep -q "^Exception $class in module korvane-$program at [0-9A-F]\{8\}\.$" "$r/lin.out.$run" ||
        fail "run $run: Linux report does not name korvane-$program: $(head -1 "$r/lin.out.$run")"
    fi
    actual=$(cat "$r/lin.norm.$run"; printf x)
    [ "${actual%x}" = "$expected" ] ||
      fail "run $run: report $(od -c "$r/lin.out.$run" | head -5), expected $(printf %q "$expected")"
  done

  # Guards against two builds agreeing on doing nothing.
  if [ "$status" = 0 ] && [ "$program" = register ]; then
    grep -Fq "\"Title\"=\"Korvane $version\"" "$r/win.export.txt" || fail "no entry written by the Windows build"
  elif [ "$status" = 0 ]; then
    ! grep -Fq '"OrlindeKey"=dword:00000005' "$r/win.export.txt" || fail "an entry of edition 5 is left"
    grep -Fq '"Title"="Geocoder"' "$r/win.export.txt" || fail "another tool's entry went too"
    grep -Fiq 'Professional\1000\tools]' "$r/win.export.txt" || fail "an emptied tools key went too"
  fi
  [ "$failures" = 0 ]
}

start=$SECONDS
for fixture in "${seeds[@]}"; do
  spawn "$w/seed.$fixture.status" seed_prefix "$fixture"
done
wait
seeded=$SECONDS
for s in "${scenarios[@]}"; do
  mkdir "$w/$s"
  [ "$(cat "$w/seed.$(seed_of "$s").status")" = 0 ] || continue
  spawn "$w/$s/windows.status" windows_side "$s"
  spawn "$w/$s/linux.status" linux_side "$s"
done
wait
ran=$SECONDS

failed=()
for s in "${scenarios[@]}"; do
  record_status "$w/$s/check.status" check_scenario "$s" >"$w/$s/check.log" 2>&1
  if [ "$(cat "$w/$s/check.status")" = 0 ]; then
    echo "$s: passed"
  else
    echo "$s: FAILED"
    sed 's/^/  /' "$w/$s/check.log"
    failed+=("$s")
  fi
done
echo "${#scenarios[@]} scenarios from ${#seeds[@]} seeds: seeding $((seeded - start)) s, both sides $((ran - seeded)) s"
if [ "${#failed[@]}" != 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
