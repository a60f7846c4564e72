#!/usr/bin/env bash
# The signing recipe of docs/installers.md, with a certificate made here
# and thrown away: each program signed with osslsigncode verifies with
# that certificate as its CA, keeps its imports, version resource and debug
# link, still runs under Wine with the unsigned program's report, and fails
# to verify once one byte of its code is changed.
#   signing.sh <work dir> <objdump> <winedump> <program.exe>...
# Runs the programs with `wine` (WINEPREFIX in the environment).
set -euo pipefail
work=$1 objdump=$2 winedump=$3
shift 3
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"
fresh_work_folder "$work"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvane test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/certificate.pem" 2>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; exit 1; }

# What signing must leave alone.
unchanged_parts() {
  "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'
  "$objdump" -s -j .gnu_debuglink "$1" | tail -n +4
  "$winedump" -j resource "$1" | sed '1d; /^Done dumping/d'
}

# Status and report of the failure that 'C:\Apps' beta (no edition) gives.
run() {
  local status=0
  wine "$1" 'C:\Apps' beta >"$2" 2>/dev/null || status=$?
  echo "status $status" >>"$2"
}

for program in "$@"; do
  name=$(basename "$program")
  signed="$work/$name"
  osslsigncode sign -certs "$work/certificate.pem" -key "$work/key.pem" -h sha256 \
    -n "Korvane" -in "$program" -out "$signed" >"$work/$name.sign.log" 2>&1 ||
    { fail "$name: osslsigncode sign: $(cat "$work/$name.sign.log")"; continue; }
  echo "$name: $(stat -c %s "$program") bytes, $(stat -c %s "$signed") signed"
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$signed" >"$work/$name.verify.log" 2>&1 ||
    fail "$name: the signed program does not verify: $(cat "$work/$name.verify.log")"
  diff <(unchanged_parts "$program") <(unchanged_parts "$signed") >"$work/$name.parts.diff" ||
    fail "$name: signing changed its imports, debug link or resources: $(cat "$work/$name.parts.diff")"

  run "$program" "$work/$name.unsigned.report"
  run "$signed" "$work/$name.signed.report"
  grep -q '^status 1$' "$work/$name.unsigned.report" ||
    fail "$name, unsigned: $(cat "$work/$name.unsigned.report")"
  cmp -s "$work/$name.unsigned.report" "$work/$name.signed.report" ||
    fail "$name: signed, it reports $(cat "$work/$name.signed.report")"

  # One byte of the code, inverted.
  tampered="$work/tampered-$name"
  cp "$signed" "$tampered"
  offset=$(("0x$("$objdump" -h "$signed" | awk '$2 == ".text" { print $6 }')" + 256))
  byte=$(od -An -tu1 -j "$offset" -N1 "$tampered" | tr -d ' ')
  printf "\\$(printf %03o $((255 - byte)))" | dd of="$tampered" bs=1 seek="$offset" conv=notrunc status=none
  cmp -s "$signed" "$tampered" && fail "$name: the byte at $offset was not changed"
  if osslsigncode verify -CAfile "$work/certificate.pem" -in "$tampered" >"$work/$name.tampered.log" 2>&1; then
    fail "$name: verifies with the byte at $offset changed"
  elif ! grep -q 'Calculated message digest.*MISMATCH' "$work/$name.tampered.log"; then
    fail "$name: with the byte at $offset changed, verification fails for another reason: $(cat "$work/$name.tampered.log")"
  else
    echo "$name: the changed byte at $offset fails verification"
  fi
done
finish_checks "$work"
