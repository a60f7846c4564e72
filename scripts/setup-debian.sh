#!/usr/bin/env bash
# Installs the Debian packages that a job needs, when some are missing.
#   scripts/setup-debian.sh [demo|windows|all]   (default: all)
# demo: the Linux build; windows: also the Windows build and Wine; all: also
# the tests' and the benchmarks' tools and the release checks' (the 32-bit
# build, signing, the Debian package). Run as root, it installs what is
# missing; otherwise it names the command that would, and fails. With nothing
# missing it does nothing.
set -euo pipefail

demo=(cmake ninja-build g++)
# The cross compiler in both thread models: win32 for the programs, posix for
# the test programs (cmake/mingw-w64-x86_64*.cmake).
windows=("${demo[@]}" g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix wine wine64)
# Release checks: the 32-bit cross compiler, winedump for the programs' static
# checks, signing with a throwaway certificate, the Debian package's manual
# pages and lintian.
all=("${windows[@]}" googletest libgtest-dev libbenchmark-dev nsis wixl wixl-data msitools
     clang libclang-rt-dev valgrind hyperfine time shellcheck
     g++-mingw-w64-i686-win32 wine64-tools osslsigncode openssl scdoc lintian dpkg-dev git)

case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  all) packages=("${all[@]}") ;;
  *) echo "usage: $0 [demo|windows|all]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "Not a Debian system: install by hand what $0 lists for '${1:-all}'." >&2
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" != 0 ]; then
  echo "Missing Debian packages: ${missing[*]}. Install them as root with:" >&2
  echo "  apt-get update && ${install[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${install[@]}" >/dev/null
