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

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_TEST_FILES_H_
