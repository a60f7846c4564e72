// libFuzzer target: reading and writing user.reg on arbitrary text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/user_reg_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = korvane::fuzz::CheckUserReg(std::string(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "user.reg: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
