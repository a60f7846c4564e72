// What the tests of the stand-in's user.reg rooms share: a file as Wine
// wrote it, and texts and bytes as the registry keeps them.
#ifndef KORVANE_TESTS_USER_REG_FIXTURE_H_
#define KORVANE_TESTS_USER_REG_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hive/tree.h"

namespace user_reg::fixture {

// A user.reg as Wine 8.0 wrote it: a fresh prefix's, trimmed to a few of its
// sections, plus keys and values of every kind set through the registry
// functions and `wine reg add` (Software\Fixture).
std::string Fixture();

// A text as the registry keeps it, terminating NUL included.
std::vector<std::uint8_t> Text(const std::u16string& units);
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

// The time Wine gave the fixture's Types key; its header shows 1797339432.
inline constexpr std::uint64_t kWineTime = 0x1dd8c93cd6b6562;

inline constexpr char kHeader[] = "WINE REGISTRY Version 2\n";

// Keys below one parent given as in no order Wine writes: a descending run,
// an ascending one with a subkey each, one key again; more of them than are
// made at once.
std::string ManyKeys();

// The fixture, read.
class WineFile : public ::testing::Test {
 protected:
  void SetUp() override;

  // The key as stored: a link is not followed.
  hive::Key& At(const std::string& path);

  std::string text;
  hive::Hive tree;
};

}  // namespace user_reg::fixture

#endif  // KORVANE_TESTS_USER_REG_FIXTURE_H_
