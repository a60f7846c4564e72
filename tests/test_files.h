// Whole files in and out, for tests that work on a prefix folder.
#ifndef KORVANE_TESTS_TEST_FILES_H_
#define KORVANE_TESTS_TEST_FILES_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A user.reg's first lines as Wine writes them, then release 1000's tools
// key without entries; tests add their own sections after it.
inline const std::string kUserRegWithToolsKey =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n";

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_TEST_FILES_H_
