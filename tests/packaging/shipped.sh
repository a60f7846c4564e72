#!/usr/bin/env bash
# What `cmake --install` and CPack ship from one build: stripped programs
# whose debug files, installed beside them, let addr2line name the place of a
# failure from the report; on Windows at most 128,000 bytes each, as is the
# WiX sample's custom action DLL, importing only Windows' own DLLs; on Linux
# with their manual pages, in the .tar.gz and in the .deb; the README with
# docs/ beside it, every link between them leading to a file shipped with
# them. Prints each program's size before and after stripping.
#   shipped.sh <build dir> <version> <objdump> <addr2line> <cpack> <program>...
# Runs the 64-bit Windows programs with `wine` (WINEPREFIX in the
# environment); for the 32-bit ones, which cannot run here, addr2line is
# given the place of the raise helper instead of a report's.
set -euo pipefail
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"
build=$1 version=$2 objdump=$3 addr2line=$4 cpack=$5
shift 5
work="$build/shipped-check"
fresh_work_folder "$work"

windows=no runs=yes
[ -f "$build/dist/$1.exe" ] && windows=yes
if [ "$windows" = yes ]; then
  suffix=.exe bin=. package="korvane-register-$version-win64.zip"
  docdir=. image_base=0x$("$objdump" -p "$build/$1.exe" | awk '$1 == "ImageBase" { print $2 }')
  if grep -q 'file format pei-i386$' <<<"$("$objdump" -f "$build/$1.exe")"; then
    runs=no package="korvane-register-$version-win32.zip"
  fi
else
  suffix='' bin=bin package="korvane-register-$version-Linux.tar.gz"
  docdir=share/doc/korvane-register image_base=0
fi
docs=(README.md docs/installers.md docs/wine.md docs/development.md)
# What each shipped Windows binary may take, stripped (docs/development.md,
# Shipping, says what keeps it there).
max_bytes=128000

cmake --install "$build" --prefix "$work/install" >"$work/install.log"
for program in "$@"; do
  file="$work/install/$bin/$program$suffix"
  if [ ! -f "$file" ]; then
    fail "cmake --install left no $bin/$program$suffix"
    continue
  fi
  size=$(stat -c %s "$file")
  echo "$program$suffix: $(stat -c %s "$build/$program$suffix") bytes as built, $size installed"
  "$objdump" -h "$file" >"$work/$program.sections"
  grep -q '\.debug_info' "$work/$program.sections" && fail "$program: debug information left in"
  grep -q '\.gnu_debuglink' "$work/$program.sections" || fail "$program: no .gnu_debuglink"
  if [ "$windows" = yes ]; then
    [ "$size" -le "$max_bytes" ] || fail "$program: $size bytes, more than $max_bytes"
    imports=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
    [ "$imports" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ] || fail "$program imports: $imports"
  fi
done
for text in "${docs[@]}"; do
  file="$work/install/$docdir/$text"
  if [ ! -f "$file" ]; then
    fail "cmake --install left no $docdir/$text"
    continue
  fi
  while read -r target; do
    [ -f "$(dirname "$file")/$target" ] || fail "$text links to $target, which is not installed beside it"
  done < <(grep -oE '\]\([^):#]+[)#]' "$file" | sed 's/^](//; s/.$//')
done
# The WiX sample's custom action DLL, which runs inside Windows Installer.
if [ "$windows" = yes ]; then
  dll="$work/install/wix/korvane-msi-run.dll"
  if [ -f "$dll" ]; then
    size=$(stat -c %s "$dll")
    echo "korvane-msi-run.dll: $size bytes installed"
    [ "$size" -le "$max_bytes" ] || fail "korvane-msi-run.dll: $size bytes, more than $max_bytes"
    imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
    [ "$imports" = "KERNEL32.dll msi.dll msvcrt.dll " ] || fail "korvane-msi-run.dll imports: $imports"
  else
    fail "cmake --install left no wix/korvane-msi-run.dll"
  fi
fi

# The recipe of docs/development.md: a failure's report, then addr2line on
# the installed program with its debug file beside it. Checks that the function and the
# place it names match the two patterns given.
#   resolves <what> <program file> <status> <report> <function pattern> <place pattern>
resolves() {
  local what=$1 file=$2 status=$3 report=$4 offset place
  offset=$(sed -n '1s/.* at \([0-9A-F]\{8\}\)\.$/\1/p' "$report")
  if [ "$status" != 1 ] || [ -z "$offset" ]; then
    fail "$what: status $status, report: $(cat "$report")"
    return
  fi
  place=$("$addr2line" -f -C -e "$file" "0x$(printf %x $((image_base + 0x$offset)))")
  echo "$what: failure at $offset -> $(echo "$place" | tr '\n' ' ')"
  { echo "$place" | sed -n 1p | grep -Eq "$5" &&
    echo "$place" | sed -n 2p | grep -Eq "$6( \(discriminator [0-9]+\))?\$"; } ||
    fail "$what: addr2line did not find the place of $offset: $place"
}

cmake --install "$build" --component debug --prefix "$work/install" >>"$work/install.log"
for program in "$@"; do
  file="$work/install/$bin/$program$suffix"
  [ -f "$file" ] || continue
  status=0
  if [ "$runs" = no ]; then
    # The report the failure would give: the raise helper's offset.
    status=1
    address=$(awk '/ T __ZN7korvane17RaiseConvertError/ { print $1; exit }' <<<"$("${objdump%objdump}nm" "$file.debug")")
    printf 'Exception EConvertError in module %s at %08X.\n' "$program$suffix" \
      $((0x$address - image_base)) >"$work/$program.report"
    resolves "$program (not run) at its raise helper" "$file" "$status" "$work/$program.report" \
      'RaiseConvertError' '/failure/failure\.cc:[0-9]+'
    continue
  elif [ "$windows" = yes ]; then
    wine "$file" 'C:\Apps' beta >"$work/$program.report" 2>/dev/null || status=$?
  else
    WINEPREFIX="$work/no-prefix" "$file" /apps beta >"$work/$program.report" || status=$?
  fi
  resolves "$program 'C:\\Apps' beta" "$file" "$status" "$work/$program.report" . \
    '/(app|toollist)/[a-z_]+\.cc:[0-9]+'
done

# On Linux a failure of the user.reg store names its own raise site too,
# not a helper that every store failure passes through: the reader's for a
# malformed file, the regular-file open's for a user.reg that is none.
if [ "$windows" = no ] && [ -f "$work/install/$bin/$1" ]; then
  mkdir -p "$work/malformed" "$work/fifo"
  printf 'WINE REGISTRY Version 3\n' >"$work/malformed/user.reg"
  mkfifo "$work/fifo/user.reg"
  for prefix in malformed fifo; do
    status=0
    WINEPREFIX="$work/$prefix" "$work/install/$bin/$1" /apps 5.0 >"$work/$prefix.report" || status=$?
    if [ "$prefix" = malformed ]; then
      resolves "$1 on a malformed user.reg" "$work/install/$bin/$1" "$status" "$work/$prefix.report" \
        '^user_reg::' '/user_reg/reader\.cc:[0-9]+'
    else
      resolves "$1 on a FIFO as user.reg" "$work/install/$bin/$1" "$status" "$work/$prefix.report" \
        'OpenRegularFile' '/wine_prefix/regular_file\.cc:[0-9]+'
    fi
  done
fi

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
if [ -f "$work/packages/$package" ]; then
  top="${package%.zip}"
  top="${top%.tar.gz}"
  cmake -E tar tf "$work/packages/$package" | sort >"$work/package.list"
  echo "$package: $(stat -c %s "$work/packages/$package") bytes"
  wanted=()
  for text in "${docs[@]}"; do wanted+=("$top/$docdir/$text"); done
  for program in "$@"; do wanted+=("$top/$bin/$program$suffix"); done
  if [ "$windows" = yes ]; then
    wanted+=("$top/nsis/korvane.nsi" "$top/wix/korvane.wxs" "$top/wix/korvane-msi-run.dll")
  else
    for program in "$@"; do wanted+=("$top/share/man/man1/$program.1.gz"); done
    wanted+=("$top/share/doc/korvane-register/copyright" "$top/share/doc/korvane-register/changelog.Debian.gz")
  fi
  for entry in "${wanted[@]}"; do
    entry=${entry/\/.\//\/}
    grep -qxF "$entry" "$work/package.list" || fail "$package lacks $entry"
  done
  grep -q '\.debug$' "$work/package.list" && fail "$package holds debug files"
else
  fail "cpack made no $package: $(find "$work/packages" -maxdepth 1 -type f -printf '%f ' 2>/dev/null)"
fi

# The Debian package: the same programs and manual pages, and nothing that
# lintian warns about.
if [ "$windows" = no ]; then
  deb=$(find "$work/packages" -maxdepth 1 -name "korvane-register_$version-*.deb" -printf '%f\n' | head -n 1)
  if [ -n "$deb" ]; then
    echo "$deb: $(stat -c %s "$work/packages/$deb") bytes"
    dpkg-deb -c "$work/packages/$deb" | awk '{ print $6 }' | sort >"$work/deb.list"
    for program in "$@"; do
      for entry in "./usr/bin/$program" "./usr/share/man/man1/$program.1.gz"; do
        grep -qxF "$entry" "$work/deb.list" || fail "$deb lacks $entry"
      done
    done
    for entry in copyright changelog.Debian.gz "${docs[@]}"; do
      grep -qxF "./usr/share/doc/korvane-register/$entry" "$work/deb.list" || fail "$deb lacks $entry"
    done
    if command -v lintian >/dev/null; then
      lintian --fail-on warning --fail-on error "$work/packages/$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(cat "$work/lintian.log")"
      echo "lintian $deb: nothing at warning level or above"
      sed 's/^/  lintian: /' "$work/lintian.log"
    elif [ "${CI:-}" = true ]; then
      fail "lintian is missing (scripts/setup-debian.sh installs it)"
    else
      echo "lintian is missing: the .deb is not linted (scripts/setup-debian.sh installs it)"
    fi
  else
    fail "cpack made no .deb: $(find "$work/packages" -maxdepth 1 -type f -printf '%f ' 2>/dev/null)"
  fi
fi

finish_checks "$work"
