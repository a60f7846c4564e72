#!/usr/bin/env bash
# Builds the two benchmark presets and prints the benchmark tables: whole runs of the
# Windows build under Wine against its registry floor, of the Linux build
# against the same job under Wine and against loading and saving user.reg
# alone (by file size, on full tool lists after other keys, on file shapes),
# instruction counts under callgrind, then the stand-in registry's
# microbenchmark. Needs Wine, MinGW-w64, valgrind, hyperfine and GNU time
# (scripts/setup-debian.sh).
#   scripts/bench.sh [runs per figure, default 5] [tables, default all]
# Tables, comma-separated: wine (1 and 2), files, grid, shapes (3),
# instructions, registry (4); for example `scripts/bench.sh 3 grid,shapes`.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
tables=${2:-wine,files,grid,shapes,instructions,registry}
jobs=$(nproc 2>/dev/null || echo 2)
wants() { [[ ",$tables," == *",$1,"* ]]; }

native=build/bench-native
windows=build/bench-windows
cmake --preset bench-native >/dev/null
cmake --build --preset bench-native -j "$jobs" \
  --target korvane-register korvane-unregister korvane_bench_runs korvane_file_shapes >/dev/null
if wants wine; then
  cmake --preset bench-windows >/dev/null
  cmake --build --preset bench-windows -j "$jobs" --target korvane-register registry_floor noop wine_timer >/dev/null
fi
if wants registry; then
  cmake --build --preset bench-native -j "$jobs" --target korvane_bench >/dev/null 2>&1 || true
fi

work="$PWD/build/bench"
base="$work/base-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for prefix in "$base" "$work/wine-prefix" "$work/grid-wine-prefix"; do
  [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
done
rm -rf "$work" && mkdir -p "$base"
WINEPREFIX="$base" wineboot -i >"$work/wineboot.log" 2>&1
# The registry reaches user.reg only when the server ends.
WINEPREFIX="$base" wineserver -w

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit (with local changes)"
wine_programs=()
if wants wine; then
  wine_programs=(--wine-tool "$windows/korvane-register.exe" --floor "$windows/bench/registry_floor.exe"
    --noop "$windows/bench/noop.exe" --timer "$windows/bench/wine_timer.exe")
fi
"$native/bench/korvane_bench_runs" \
  --tool "$native/korvane-register" --base-prefix "$base" --work "$work" \
  --runs "$runs" --commit "$commit" --tables "$tables" "${wine_programs[@]}"

if wants registry && [ -x "$native/bench/korvane_bench" ]; then
  echo
  echo "4. The stand-in registry alone, in one process (Google Benchmark)"
  "$native/bench/korvane_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true
fi
