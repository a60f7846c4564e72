// Times one program run on Wine's registry: seeds the tool lists, starts the
// program, waits for it, then prints the milliseconds it took, its exit
// status and a digest of the tool lists it left.
//   wine_timer.exe <slots> <program.exe> [arguments...]
// A negative slot count leaves the registry as it is.
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/tool_lists.h"
#include "handle/handle_win.h"

namespace {

// Every argument quoted: none of the benchmark's contain a quote.
std::string CommandLine(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wine_timer <slots> <program.exe> [arguments...]\n");
    return 2;
  }
  try {
    const int slots = std::atoi(argv[1]);
    if (slots >= 0) bench::SeedToolLists(slots);
    std::string line = CommandLine(argc, argv, 2);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(argv[2], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      std::fprintf(stderr, "wine_timer: cannot start %s (error %lu)\n", argv[2],
                   static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    const korvane::Handle started(process.hProcess);
    const korvane::Handle thread(process.hThread);
    WaitForSingleObject(started.Get(), INFINITE);
    QueryPerformanceCounter(&end);
    DWORD status = 0;
    GetExitCodeProcess(started.Get(), &status);
    std::printf("%.3f %lu %016" PRIx64 "\n", Seconds(start, end) * 1000.0,
                static_cast<unsigned long>(status), bench::ToolListDigest());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wine_timer: %s\n", error.what());
    return 1;
  }
}
