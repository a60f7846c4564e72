#!/usr/bin/env bash
# real_files.sh [programs-only]: both Linux programs on every real user.reg
# in ../shared/wine-prefixes (beside the source tree; never copied into it).
# Each file gets tool lists for two releases, one with another tool's slot
# and an old entry of the same edition; then register and unregister. After
# each, every section other than the host's is as it was, and Wine 8 loads
# the result without a warning and lists the host's entries as expected.
# The programs run first, file by file; then a few Wine prefixes share the
# results, each loading its share one after another: its server is stopped
# and the file put in its place. programs-only leaves Wine out: a sanitized
# build runs the programs on every file for the sanitizers, and Wine reads
# the results of the unsanitized build's run.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"

mode=${1:-with-wine}
case "$mode" in
  with-wine|programs-only) ;;
  *) echo "usage: real_files.sh [programs-only]" >&2; exit 2 ;;
esac
shared="$(cd "$(dirname "$0")/../.." && pwd)/../shared/wine-prefixes"
[ -d "$shared" ] || skip_or_fail "no real user.reg files at $shared (../shared beside the checkout)"
if [ "$mode" = with-wine ]; then
  need_wine
  need_base
fi
begin_test real_files

root='Software\\MapInfo\\MapInfo\\Professional'
seed_sections() {
  cat <<SEED

[$root\\\\1000\\\\tools\\\\10000] 1700000000
"Location"="C:\\\\Tools\\\\geocode.mbx"
"Title"="Geocoder"

[$root\\\\1000\\\\tools\\\\10001] 1700000000
"Location"="C:\\\\Old\\\\korvane5.mbx"
"OrlindeKey"=dword:00000005
"Title"="Korvane 5.0"

[$root\\\\1150\\\\tools] 1700000000
SEED
}

query_root='HKEY_CURRENT_USER\Software\MapInfo\MapInfo\Professional'
geocoder() {  # key
  printf '%s\n    Location    REG_SZ    C:\\Tools\\geocode.mbx\n    Title    REG_SZ    Geocoder\n' "$1"
}
cat >"$workdir/expected.register" <<EXPECTED

$query_root\\1000

$query_root\\1000\\tools

$(geocoder "$query_root\\1000\\tools\\10000")

$(korvane_entry "$query_root\\1000\\tools\\10001")

$query_root\\1150

$query_root\\1150\\tools

$(korvane_entry "$query_root\\1150\\tools\\10000")

EXPECTED
cat >"$workdir/expected.unregister" <<EXPECTED

$query_root\\1000

$query_root\\1000\\tools

$(geocoder "$query_root\\1000\\tools\\10000")

$query_root\\1150

$query_root\\1150\\tools

EXPECTED

# Sections other than the host's, one record each, in the tree's order
# whatever the file's; blank lines between sections belong to none. Each
# line is printed as it comes: a record built up by joining is quadratic in
# awk, and one real file has a section of 9,000 lines.
other_records() {
  other_sections "$1" |
    awk '/^\[/ { if (open) printf "\n"; open = 0 } NF { printf "%s\\n", $0; open = 1 } END { if (open) printf "\n" }' |
    LC_ALL=C sort
}

# Wine loads `file` in prefix `wp`; prints its load warnings to
# <out>.warnings and the host's keys as `wine reg query` lists them to <out>.
# A win32 file gets the prefix's #arch line: only 64-bit Wine runs here.
wine_reads() {  # wp file out
  local wp="$1"
  shift
  stop_server "$wp"
  sed 's/^#arch=win32$/#arch=win64/' "$1" >"$wp/user.reg"
  local status=0
  WINEPREFIX="$wp" wine_run reg query "$query_root" /s >"$2.raw" 2>"$2.stderr" || status=$?
  grep -a 'user.reg' "$2.stderr" >"$2.warnings" || true
  tr -d '\r' <"$2.raw" >"$2"
  [ "$status" = 0 ] || echo "wine reg query: exit status $status" >>"$2.warnings"
}

# Each step shows in the host's sections, with Wine or without: after
# register an entry of 5.1 in both releases' lists; after unregister no
# entry of edition 5, and the other tool's kept.
step_shows() {  # step file
  local host
  host=$(host_sections "$2")
  case "$1" in
    register) [ "$(grep -cx '"Title"="Korvane 5.1"' <<<"$host")" = 2 ] ;;
    unregister) ! grep -qx '"OrlindeKey"=dword:00000005' <<<"$host" && grep -qx '"Title"="Geocoder"' <<<"$host" ;;
  esac
}

# The results Wine is to load, as <file's folder>/<step>.
results=()
found=0 count=0
start=$SECONDS
for original in "$shared"/*user.reg; do
  [ -f "$original" ] || continue
  found=$((found + 1))
  name=$(basename "$original")
  d="$workdir/files/$name"
  mkdir -p "$d/prefix"
  { cat "$original"; seed_sections; } >"$d/seeded"
  cp "$d/seeded" "$d/prefix/user.reg"
  other_records "$d/seeded" >"$d/others.before"

  for step in register unregister; do
    if [ "$step" = register ]; then
      status=$(WINEPREFIX="$d/prefix" run_status "$d/$step.out" "$KORVANE_NATIVE" 'C:\Apps\Korvane' 5.1)
    else
      status=$(WINEPREFIX="$d/prefix" run_status "$d/$step.out" "$KORVANE_NATIVE_UNREGISTER" 5.1)
    fi
    if [ "$status" != 0 ] || [ -s "$d/$step.out" ]; then
      fail "$name, $step: exit status $status: $(cat "$d/$step.out")"
      continue 2
    fi
    cp "$d/prefix/user.reg" "$d/$step.reg"
    step_shows "$step" "$d/$step.reg" || fail "$name, $step: the host's sections do not show it"
    other_records "$d/$step.reg" >"$d/others.$step"
    same_file "$name, $step: sections other than the host's" "$d/others.before" "$d/others.$step"
  done
  results+=("$d/register" "$d/unregister")
  count=$((count + 1))
done
echo "$count of $found files ran both steps, $((SECONDS - start)) s"
[ "$found" -gt 0 ] || fail "no user.reg files in $shared"
[ "$mode" = with-wine ] || exit 0

# Prefix <n> loads results n, n + loaders, ...
wine_loader() {  # n
  local wp="$workdir/wine.$1" k
  copy_prefix "$base" "$wp"
  for ((k = $1; k < ${#results[@]}; k += loaders)); do
    wine_reads "$wp" "${results[k]}.reg" "${results[k]}.query"
  done
  stop_server "$wp"
}

loaders=$((session_jobs < ${#results[@]} ? session_jobs : ${#results[@]}))
start=$SECONDS
for ((n = 0; n < loaders; n++)); do
  spawn "$workdir/wine.$n.status" wine_loader "$n"
done
wait
for ((n = 0; n < loaders; n++)); do
  [ "$(cat "$workdir/wine.$n.status")" = 0 ] || fail "Wine prefix $n stopped with exit status $(cat "$workdir/wine.$n.status")"
done
for result in "${results[@]}"; do
  name=$(basename "$(dirname "$result")")
  step=$(basename "$result")
  if [ -s "$result.query.warnings" ]; then
    fail "$name, $step: Wine warns loading the result: $(head -5 "$result.query.warnings")"
  fi
  same_file "$name, $step: the host's entries as Wine lists them" "$workdir/expected.$step" "$result.query"
done
echo "${#results[@]} results loaded by Wine in $loaders prefixes, $((SECONDS - start)) s"
