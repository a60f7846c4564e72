// What a successful run does to the host's tool lists.
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using ToolList = RegistryTest;

// A run counts as quiet only if it exits with 0 and prints nothing visible on either stream.
void ExpectQuietSuccess(const Outcome& outcome) {
  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ("", Visible(outcome.out));
  EXPECT_EQ("", Visible(outcome.err));
}

// Release 1000 and release 1500 have empty tools keys, so each takes slot 10000. In release 1100,
// slot 10000 already holds Mapper, so the entry goes to 10001. Release 1050 has no tools key and
// is left as it is.
TEST_F(ToolList, WritesOneEntryInEachPresentReleaseAndCreatesNothingElse) {
  Tree seed;
  seed.keys[Tools("1000")] = {};
  seed.keys[Slot("1100", "10000")] = OtherTool("Mapper");
  seed.keys[Tools("1500")] = {};
  // A release without its tools key gets none.
  seed.keys[Release("1050")] = {{"Version", Sz("10.5")}};
  WriteTree(seed);
  // The expected tree starts as the seed read back, so only the run's additions need to be added
  // to it.
  Tree expected = ReadTree();

  ExpectQuietSuccess(RunTool(R"(korvane-register.exe "C:\Program Files\Korvane" 5.0)"));

  const Values entry = Entry("Korvane 5.0", R"(C:\Program Files\Korvane\korvane5.mbx)", 5);
  expected.keys[Slot("1000", "10000")] = entry;
  expected.keys[Slot("1100", "10001")] = entry;
  expected.keys[Slot("1500", "10000")] = entry;
  const Tree actual = ReadTree();
  EXPECT_EQ(expected, actual);

  // The stored bytes spelled out once, independent of the helpers above.
  const Values& written = actual.keys.at(Slot("1000", "10000"));
  // The explicit lengths keep the terminating null: "Korvane 5.0" is 11 characters plus the null,
  // 12 bytes.
  EXPECT_EQ(Raw(REG_SZ, std::string("Korvane 5.0\0", 12)), written.at("Title"));
  EXPECT_EQ(Raw(REG_SZ, std::string("Network Analysis System\0", 24)), written.at("Description"));
  EXPECT_EQ(Raw(REG_SZ, std::string("USER_DEFINED\0", 13)), written.at("Owner"));
  EXPECT_EQ(Raw(REG_DWORD, std::string("\0\0\0\0", 4)), written.at("Autoload"));
  EXPECT_EQ(Raw(REG_SZ, std::string("C:\\Program Files\\Korvane\\korvane5.mbx\0", 38)),
            written.at("Location"));
  // The marker is the edition as a little-endian DWORD: 5 becomes the bytes 05 00 00 00.
  EXPECT_EQ(Raw(REG_DWORD, std::string("\5\0\0\0", 4)), written.at("OrlindeKey"));
}

// The first run starts on an empty tree. The second run meets only keys that are not usable tools
// keys: release keys without one, a "tool" subkey, release 1300, and the names 900 and 01000.
TEST_F(ToolList, WithoutAnyToolsKeyWritesNothing) {
  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\Apps 5.0)"));
  EXPECT_EQ(Tree{}, ReadTree()) << "not even the keys above a tools key may appear";

  Tree seed;
  seed.keys[Release("1000")] = {{"Version", Sz("10.0")}};
  seed.keys[Release("1050") + "\\tool"] = {};
  seed.keys[Tools("1300")] = {};  // not a release the tool knows
  seed.keys[Tools("900")] = {};
  seed.keys[Tools("01000")] = {};
  WriteTree(seed);
  const Tree before = ReadTree();

  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\Apps 5.0)"));
  EXPECT_EQ(before, ReadTree());
}

// Mapper is in slot 10000 and Router in slot 10002, so the first run puts the entry in 10001. The
// second run removes that entry and takes the same lowest free slot, leaving the same tree.
TEST_F(ToolList, RunningTwiceKeepsOneEntryPerReleaseInTheSameSlot) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper");
  seed.keys[Slot("1000", "10002")] = OtherTool("Router");
  seed.keys[Tools("1250")] = {};
  WriteTree(seed);
  Tree expected = ReadTree();
  const std::string command_line = R"(korvane-register.exe C:\Korvane 5.0)";

  ExpectQuietSuccess(RunTool(command_line));
  const Tree first = ReadTree();
  ExpectQuietSuccess(RunTool(command_line));

  const Values entry = Entry("Korvane 5.0", R"(C:\Korvane\korvane5.mbx)", 5);
  expected.keys[Slot("1000", "10001")] = entry;
  expected.keys[Slot("1250", "10000")] = entry;
  EXPECT_EQ(expected, first);
  EXPECT_EQ(expected, ReadTree());
}

// Version 5.1 has edition 5, so it replaces 5.0 in slot 10001. Version 6.0 is edition 6 and takes
// the next free slot, 10002; in release 1200 the two editions take 10000 and 10001.
TEST_F(ToolList, NewVersionReplacesItsEditionAndAnotherEditionStandsBeside) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper");
  seed.keys[Tools("1200")] = {};
  WriteTree(seed);
  Tree expected = ReadTree();

  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\K5 5.0)"));
  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\K51 5.1)"));
  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\K6 6.0)"));

  const Values five = Entry("Korvane 5.1", R"(C:\K51\korvane5.mbx)", 5);
  const Values six = Entry("Korvane 6.0", R"(C:\K6\korvane5.mbx)", 6);
  expected.keys[Slot("1000", "10001")] = five;
  expected.keys[Slot("1000", "10002")] = six;
  expected.keys[Slot("1200", "10000")] = five;
  expected.keys[Slot("1200", "10001")] = six;
  EXPECT_EQ(expected, ReadTree());
}

// Slots of release 1000 before a run, which of them the run removes, and the
// slot its new entry takes.
struct SlotCase {
  const char* what;
  const char* version;
  std::vector<std::pair<std::string, Values>> slots;
  // Slot names the run must remove from release 1000; new_slot is where its entry is expected.
  std::vector<std::string> removed;
  std::string new_slot;
};

TEST_F(ToolList, RemovesOnlyThisEditionsSlotsAndTakesTheLowestFreeSlot) {
  // In the third case, 0x105 matches 5 only in its low byte and is kept. In the fourth case,
  // edition 0 matches only a real DWORD 0, not a slot without a marker. In the last case, only
  // "29999" counts as a slot, so the entry lands in the now-free 10000.
  const SlotCase cases[] = {
      {"other tools below an old entry",
       "5.2",
       {{"10000", OtherTool("A")},
        {"10001", OtherTool("B", Dword(4))},
        {"10002", Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5)}},
       {"10002"},
       "10002"},
      {"a gap between other tools", "5.0", {{"10000", OtherTool("A")}, {"10002", OtherTool("B")}}, {}, "10001"},
      {"other editions, unmarked slots and a marker equal only in its low byte",
       "5.0",
       {{"10000", OtherTool("Old", Dword(5))},
        {"10001", OtherTool("Four", Dword(4))},
        {"10002", OtherTool("Unmarked")},
        {"10003", OtherTool("Wide", Dword(0x105))},
        {"10005", OtherTool("Older", Dword(5))}},
       {"10000", "10005"},
       "10000"},
      {"edition 0 against a slot without a marker",
       "0.9",
       {{"10000", OtherTool("Unmarked")}, {"10001", OtherTool("Zero", Dword(0))}},
       {"10001"},
       "10001"},
      {"names that are not slot numbers",
       "5.0",
       {{"9999", OtherTool("Low", Dword(5))},
        {"30000", OtherTool("High", Dword(5))},
        {"010000", OtherTool("Padded", Dword(5))},
        {"abc", OtherTool("Name", Dword(5))},
        {"29999", OtherTool("Last", Dword(5))}},
       {"29999"},
       "10000"},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree, so slots from an earlier case cannot affect it.
    ClearMapInfo();
    Tree seed;
    for (const auto& [slot, values] : c.slots) seed.keys[Slot("1000", slot)] = values;
    WriteTree(seed);
    Tree expected = ReadTree();

    ExpectQuietSuccess(RunTool(std::string(R"(korvane-register.exe C:\Apps )") + c.version));

    for (const std::string& slot : c.removed) expected.EraseSubtree(Slot("1000", slot));
    expected.keys[Slot("1000", c.new_slot)] = Entry(std::string("Korvane ") + c.version,
                                                    R"(C:\Apps\korvane5.mbx)", c.version[0] - '0');
    EXPECT_EQ(expected, ReadTree());
  }
}

// The marked slot 10000 goes with every subkey under it and is then retaken by the new entry. Slot
// 10001 stays because its marker is only in a subkey.
TEST_F(ToolList, RemovesASlotOfThisEditionWithAllItsSubkeys) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = OtherTool("Old", Dword(5));
  seed.keys[Slot("1000", "10000\\Settings")] = {{"OrlindeKey", Dword(7)}};
  seed.keys[Slot("1000", "10000\\Settings\\Deeper\\Deepest")] = {{"Note", Sz("x")}};
  seed.keys[Slot("1000", "10000\\Empty")] = {};
  seed.keys[Slot("1000", "10001")] = OtherTool("Keeper");
  // A marker only in a subkey does not make its parent one of ours.
  seed.keys[Slot("1000", "10001\\Nested")] = {{"OrlindeKey", Dword(5)}};
  WriteTree(seed);
  Tree expected = ReadTree();

  ExpectQuietSuccess(RunTool(R"(korvane-register.exe C:\Apps 5.0)"));

  // Erasing the subtree before setting the key leaves the expected tree with the new entry and no
  // old subkeys.
  expected.EraseSubtree(Slot("1000", "10000"));
  expected.keys[Slot("1000", "10000")] = Entry("Korvane 5.0", R"(C:\Apps\korvane5.mbx)", 5);
  EXPECT_EQ(expected, ReadTree());
}

}  // namespace
}  // namespace e2e
