// How long one registration run takes on the stand-in registry, by the
// number of tool lists and the slots each holds.
#include <benchmark/benchmark.h>

#include <string>

#include "hive/mount.h"
#include "hive/winreg.h"
#include "toollist/layout.h"
#include "toollist/run.h"

namespace {

// Creates slot keys numbered from kFirstSlot under each of the first `releases` release keys. Each
// slot holds one REG_DWORD set to s % 10, so one slot in ten carries 5.
void Seed(int releases, int slots_per_release) {
  for (int r = 0; r < releases; ++r) {
    const std::string tools = korvane::ToolsPath(korvane::kReleaseKeys[r]).substr(1);
    for (int s = 0; s < slots_per_release; ++s) {
      HKEY key = nullptr;
      const std::string path = tools + std::to_string(korvane::kFirstSlot + s);
      RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
      const DWORD edition = s % 10;
      // Copies the DWORD's bytes as they sit in memory, so the stored value follows host byte
      // order.
      RegSetValueExA(key, "OrlindeKey", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&edition), 4);
      RegCloseKey(key);
    }
  }
}

void BM_Run(benchmark::State& state) {
  const int releases = static_cast<int>(state.range(0));
  const int slots = static_cast<int>(state.range(1));
  const korvane::Settings settings = korvane::MakeSettings("C:\\Apps\\Korvane", "5.0", "5");
  hive::Hive registry;
  const hive::Mount mount(registry);
  // Seeding comes before the timed loop, so only RunRegistration is measured. Each iteration meets
  // whatever the earlier iterations left.
  Seed(releases, slots);
  for (auto _ : state) korvane::RunRegistration(settings);
  // Reported as a rate: releases × slots per iteration over the elapsed time. For example, 7 ×
  // 1000 over 3 iterations counts 21000 slots.
  state.counters["slots/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * releases * slots, benchmark::Counter::kIsRate);
}
// Arguments are {releases, slots per release}: one list of 10, seven lists of 10, and seven lists
// of 1000.
BENCHMARK(BM_Run)->Args({1, 10})->Args({7, 10})->Args({7, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
