#!/usr/bin/env bash
# scripts/fuzz.sh [seconds per target, default 300]
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for the given time. Each target's
# corpus lives in build/fuzz/corpus/<target> and is topped up from the
# committed seeds and regression cases on every run. Inputs that crash, hang
# or break a property land in build/fuzz/artifacts/<target> and fail the run.
# Exits 77 when clang or its fuzzer and sanitizer run-times are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
jobs=$(nproc 2>/dev/null || echo 2)
out=build/fuzz

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/probe.cc"
if ! command -v clang++ >/dev/null ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" 2>"$probe/log"; then
  cat "$probe/log" 2>/dev/null || true
  echo "clang++ with libFuzzer is missing (scripts/setup-debian.sh installs clang and libclang-rt-dev)." >&2
  exit 77
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# target: seed places (files or folders)
declare -A seeds=(
  [command_line]="tests/fuzz/seeds/command_line"
  [user_reg]="tests/user_reg/fixtures/user.reg scripts/demo/user.reg tests/wine/fixtures"
)
declare -A options=(
  [command_line]=""
  [user_reg]="-dict=tests/fuzz/user_reg.dict"
)

failed=()
for target in command_line user_reg; do
  corpus="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  log="$out/$target.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  # Named by content, as libFuzzer names its own finds.
  for place in ${seeds[$target]} "tests/fuzz/regressions/$target"; do
    [ -e "$place" ] || continue
    find "$place" -type f | while read -r file; do
      cp "$file" "$corpus/$(sha1sum <"$file" | cut -c1-40)"
    done
  done

  echo "fuzz_$target: ${seconds}s"
  status=0
  # shellcheck disable=SC2086
  "$out/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -max_len=16384 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 ${options[$target]} "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
  if [ "$status" != 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    tail -n 60 "$log" >&2
    echo "fuzz_$target failed (status $status); inputs in $artifacts, log in $log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Replay one with: $out/tests/fuzz/fuzz_<target> <input>. Once fixed, keep it in tests/fuzz/regressions/<target>/." >&2
  exit 1
fi
