#!/usr/bin/env bash
# A tools key that is a registry link, as Wine writes one (#link and a
# SymbolicLinkValue): the Linux build writes the new slot into the link's
# target, and Wine, which follows the link, lists it under the tools key.
# A link out of the user's hive fails the run with the usual report. The
# Windows build, where it is built, gets the same result from Wine's own
# registry, which follows links as Windows does. A chain of links is
# followed as far as Wine follows it, 32 links; past that Wine finds no key,
# and the Linux build fails with a report.
set -euo pipefail
# shellcheck source=tests/wine/common.sh
source "$(dirname "$0")/common.sh"
need_wine
need_base
begin_test linked_tools

p="$workdir/prefix"
copy_prefix "$base" "$p"

link_value() {  # target: the UTF-16 bytes as user.reg holds them
  printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' '\n' | sed '/^$/d; s/$/,00/' | paste -sd, -
}
link_section() {  # target
  printf '\n[Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools] 1700000000\n#link\n'
  printf '"SymbolicLinkValue"=hex(6):%s\n' "$(link_value "$1")"
  printf '\n[Software\\\\Shared\\\\tools\\\\10000] 1700000000\n"Title"="Geocoder"\n'
}
cp "$p/user.reg" "$workdir/plain.reg"
{ cat "$workdir/plain.reg"; link_section '\Registry\User\S-1-5-21-0-0-0-1000\Software\Shared\tools'; } >"$p/user.reg"

status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.1)
[ "$status" = 0 ] || fail "exit status $status: $(cat "$workdir/out")"
grep -q '^\[Software\\\\Shared\\\\tools\\\\10001\]' "$p/user.reg" || fail "no slot 10001 in the link's target"
if grep -q '^\[Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools\\\\' "$p/user.reg"; then
  fail "a key written beneath the link"
fi

tools='HKEY_CURRENT_USER\Software\MapInfo\MapInfo\Professional\1000\tools'
cat >"$workdir/expected" <<EXPECTED

$tools\\10000
    Title    REG_SZ    Geocoder

$(korvane_entry "$tools\\10001")

EXPECTED
WINEPREFIX="$p" wine_run reg query "$tools" /s >"$workdir/query.raw" 2>"$workdir/query.stderr" ||
  fail "wine reg query failed: $(cat "$workdir/query.stderr")"
if grep -a 'user.reg' "$workdir/query.stderr"; then fail "Wine warns loading the result"; fi
tr -d '\r' <"$workdir/query.raw" >"$workdir/query"
same_file "the tools key through the link, as Wine lists it" "$workdir/expected" "$workdir/query"
stop_server "$p"

if [ -f "$KORVANE_EXE" ]; then
  w="$workdir/windows"
  copy_prefix "$base" "$w"
  { cat "$workdir/plain.reg"; link_section '\Registry\User\S-1-5-21-0-0-0-1000\Software\Shared\tools'; } >"$w/user.reg"
  start_server "$w"
  status=$(run_windows "$w" "$workdir/windows.out" 'C:\Apps\Korvane' 5.1)
  [ "$status" = 0 ] || fail "Windows build: exit status $status: $(cat "$workdir/windows.out")"
  WINEPREFIX="$w" wine_run reg query "$tools" /s 2>>"$workdir/stderr.log" | tr -d '\r' >"$workdir/windows.query" ||
    fail "wine reg query after the Windows build failed"
  same_file "the tools key after the Windows build" "$workdir/expected" "$workdir/windows.query"
  stop_server "$w"
else
  echo "no Windows build at $KORVANE_EXE: its part is left out"
fi

{ cat "$workdir/plain.reg"; link_section '\Registry\Machine\Software\Shared\tools'; } >"$p/user.reg"
cp "$p/user.reg" "$workdir/outside.reg"
status=$(run_linux "$p" "$workdir/out" 'C:\Apps\Korvane' 5.1)
[ "$status" = 1 ] || fail "a link out of the user's hive: exit status $status"
grep -q "is a link to '.Registry.Machine.Software.Shared.tools', outside the current user's registry" \
  "$workdir/out" || fail "report: $(cat "$workdir/out")"
[ "$(wc -l <"$workdir/out")" = 2 ] || fail "report of $(wc -l <"$workdir/out") lines"
same_file "user.reg after the refused run" "$workdir/outside.reg" "$p/user.reg"

# tools -> Chain\L1 -> ... -> Shared\tools, <n> links in a row.
chain_sections() {  # n
  local n="$1" i path target user='\Registry\User\S-1-5-21-0-0-0-1000'
  for ((i = 0; i < n; i++)); do
    path="Software\\\\Chain\\\\L$i"
    [ "$i" = 0 ] && path='Software\\MapInfo\\MapInfo\\Professional\\1000\\tools'
    target="$user\\Software\\Chain\\L$((i + 1))"
    [ "$((i + 1))" = "$n" ] && target="$user\\Software\\Shared\\tools"
    printf '\n[%s] 1700000000\n#link\n"SymbolicLinkValue"=hex(6):%s\n' "$path" "$(link_value "$target")"
  done
  printf '\n[Software\\\\Shared\\\\tools\\\\10000] 1700000000\n"Title"="Geocoder"\n'
}
for links in 32 33; do
  { cat "$workdir/plain.reg"; chain_sections "$links"; } >"$p/user.reg"
  found=yes
  WINEPREFIX="$p" wine_run reg query "$tools" >/dev/null 2>&1 || found=no
  stop_server "$p"
  [ "$found" = "$([ "$links" = 32 ] && echo yes || echo no)" ] ||
    fail "$links links: Wine finds the tools key through them: $found"
  cp "$p/user.reg" "$workdir/chain$links.reg"
  status=$(run_linux "$p" "$workdir/chain$links.out" 'C:\Apps\Korvane' 5.1)
  if [ "$links" = 32 ]; then
    [ "$status" = 0 ] || fail "$links links: exit status $status: $(cat "$workdir/chain$links.out")"
    WINEPREFIX="$p" wine_run reg query "$tools" /s 2>>"$workdir/stderr.log" | tr -d '\r' >"$workdir/chain$links.query" ||
      fail "$links links: wine reg query failed"
    same_file "$links links: the tools key as Wine lists it" "$workdir/expected" "$workdir/chain$links.query"
    stop_server "$p"
  else
    [ "$status" = 1 ] || fail "$links links: exit status $status"
    grep -q "Chain.L32' is a link reached through 32 links in a row" "$workdir/chain$links.out" ||
      fail "$links links: report: $(cat "$workdir/chain$links.out")"
    same_file "$links links: user.reg" "$workdir/chain$links.reg" "$p/user.reg"
  fi
done
