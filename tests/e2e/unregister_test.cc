// korvane-unregister.exe: this edition's entries go, everything else stays.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using Unregister = RegistryTest;

const Values kOurs = Entry("Korvane 5.0", R"(C:\Apps\Korvane\korvane5.mbx)", 5);

TEST_F(Unregister, RemovesThisEditionFromEveryReleaseAndKeepsTheLists) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = kOurs;
  seed.keys[Slot("1000", "10001")] = OtherTool("Mapper");
  seed.keys[Slot("1000", "10002")] = Entry("Korvane 4.0", R"(C:\K4\korvane5.mbx)", 4);
  seed.keys[Slot("1000", "10003")] = kOurs;
  seed.keys[Slot("1000", "10003") + "\\Extra"] = {};
  seed.keys[Slot("1000", "9999")] = kOurs;  // not a slot
  seed.keys[Slot("1100", "10000")] = kOurs;
  seed.keys[Release("1500")] = {{"Version", Sz("15.0")}};
  WriteTree(seed);
  Tree expected = ReadTree();

  // Further arguments are ignored, the version text's first byte counts.
  const Outcome outcome = RunTool(R"(korvane-unregister.exe 5.9 C:\Ignored)", kUnregister);

  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ("", Visible(outcome.out));
  EXPECT_EQ("", Visible(outcome.err));
  expected.EraseSubtree(Slot("1000", "10000"));
  expected.EraseSubtree(Slot("1000", "10003"));
  expected.EraseSubtree(Slot("1100", "10000"));  // its emptied tools key stays
  EXPECT_EQ(expected, ReadTree());

  // Nothing left to remove: still silent success, nothing created.
  const Tree after = ReadTree();
  EXPECT_EQ(0u, RunTool(R"(korvane-unregister.exe 5)", kUnregister).exit_code);
  EXPECT_EQ(after, ReadTree());
}

TEST_F(Unregister, BadVersionTextIsReportedAndNothingChanges) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = kOurs;
  WriteTree(seed);
  const Tree before = ReadTree();
  const std::pair<const char*, const char*> cases[] = {
      {"korvane-unregister.exe", "'' is not a valid integer value."},
      {"korvane-unregister.exe x5", "'x' is not a valid integer value."},
      {R"(korvane-unregister.exe " 5.0")", "' ' is not a valid integer value."},
  };
  for (const auto& [command_line, message] : cases) {
    SCOPED_TRACE(command_line);
    const Outcome outcome = RunTool(command_line, kUnregister);
    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", message, kUnregister));
    EXPECT_EQ(before, ReadTree());
  }
}

// The marker in 1050 stands between entries of the edition in 1000, 1050
// and 1100: every release is looked at first, and none of them goes.
TEST_F(Unregister, WrongTypeMarkerFailsTheRunBeforeAnythingGoes) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = kOurs;
  seed.keys[Slot("1050", "10000")] = kOurs;
  seed.keys[Slot("1050", "10001")] = OtherTool("Odd", Sz("5"));
  seed.keys[Slot("1050", "10002")] = kOurs;
  seed.keys[Slot("1100", "10000")] = kOurs;
  WriteTree(seed);
  const Tree expected = ReadTree();

  const Outcome outcome = RunTool(R"(korvane-unregister.exe 5.0)", kUnregister);

  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", "Invalid data type for 'OrlindeKey'.",
                       kUnregister));
  EXPECT_EQ(expected, ReadTree());
}

// A chain of `levels` keys named k below the key at `path`, each made from
// the one above: a path from HKCU to the deepest would pass what one call
// takes.
void MakeChain(const std::string& path, int levels) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open " + path);
  for (int level = 0; level < levels; ++level) {
    HKEY below = nullptr;
    const LONG rc = RegCreateKeyExA(key, "k", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                    nullptr, &below, nullptr);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot make level " + std::to_string(level));
    key = below;
  }
  RegCloseKey(key);
}

// Removes what is left of such a chain below `path`, a level at a time
// without a call per level, so that the tree can be read and cleared again;
// true when there was something left.
bool RemoveChain(const std::string& path) {
  std::vector<HKEY> levels(1);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &levels[0]) != ERROR_SUCCESS)
    return false;
  for (HKEY below = nullptr;
       RegOpenKeyExA(levels.back(), "k", 0, KEY_ALL_ACCESS, &below) == ERROR_SUCCESS;)
    levels.push_back(below);
  for (std::size_t level = levels.size() - 1; level > 0; --level) {
    RegCloseKey(levels[level]);
    RegDeleteKeyA(levels[level - 1], "k");
  }
  RegCloseKey(levels[0]);
  return levels.size() > 1;
}

// Windows keeps a tree to 512 levels; Wine keeps a chain of keys of any
// depth, and a removal by one call per level ran out of stack on this one,
// which Wine then ended with status 0.
TEST_F(Unregister, RemovesASlotWithAChainOfTwentyThousandSubkeys) {
  constexpr int kLevels = 20000;
  Tree seed;
  seed.keys[Slot("1000", "10000")] = kOurs;
  seed.keys[Slot("1000", "10001")] = OtherTool("Mapper");
  seed.keys[Slot("1000", "10002")] = Entry("Korvane 4.0", R"(C:\K4\korvane5.mbx)", 4);
  seed.keys[Slot("1100", "10000")] = kOurs;
  WriteTree(seed);
  Tree expected = ReadTree();
  const auto start = std::chrono::steady_clock::now();
  MakeChain(Slot("1000", "10000"), kLevels);
  const auto made = std::chrono::steady_clock::now();

  const Outcome outcome = RunTool(R"(korvane-unregister.exe 5)", kUnregister);

  const auto removed = std::chrono::steady_clock::now();
  const bool chain_left = RemoveChain(Slot("1000", "10000"));
  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ("", Visible(outcome.out));
  EXPECT_FALSE(chain_left);
  expected.EraseSubtree(Slot("1000", "10000"));
  expected.EraseSubtree(Slot("1100", "10000"));
  EXPECT_EQ(expected, ReadTree());
  using std::chrono::milliseconds;
  std::cout << kLevels << " levels made in "
            << std::chrono::duration_cast<milliseconds>(made - start).count() << " ms, removed by the run in "
            << std::chrono::duration_cast<milliseconds>(removed - made).count() << " ms\n";
}

}  // namespace
}  // namespace e2e
