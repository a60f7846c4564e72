// libFuzzer target: the command-line splitter on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/command_line_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes are passed whole, NULs included; CheckCommandLine itself stops at the first NUL.
  const std::string broken = korvane::fuzz::CheckCommandLine(std::string(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "command line: %s\n", broken.c_str());
    // Aborting makes libFuzzer keep this input as a crash, once the broken promise has been
    // printed.
    std::abort();
  }
  return 0;
}
