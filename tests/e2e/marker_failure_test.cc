// Tool lists that end the whole run with a report: a slot marker that is not
// a REG_DWORD, or no free slot.
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using MarkerFailure = RegistryTest;

// One case: a label for the trace, the marker written into another tool's slot, and the report
// message it must give.
struct BadMarker {
  const char* what;
  Value marker;
  const char* message;
};

// The expected message depends on the data's size, not only its type: data that fits in 4 bytes
// gives the type message, and larger data gives the read message. Sz("123") is 4 bytes with its
// NUL and gives the type message, while Sz("1234") is 5 bytes and gives the read message.
TEST_F(MarkerFailure, MarkerOfAnotherTypeIsReportedByItsSize) {
  const BadMarker cases[] = {
      {"REG_SZ longer than 4 bytes", Sz("12345"), "Failed to get data for 'OrlindeKey'."},
      {"REG_SZ of 2 bytes", Sz("5"), "Invalid data type for 'OrlindeKey'."},
      {"REG_SZ of 4 bytes", Sz("123"), "Invalid data type for 'OrlindeKey'."},
      {"REG_SZ of 5 bytes", Sz("1234"), "Failed to get data for 'OrlindeKey'."},
      {"REG_BINARY of 4 bytes equal to the edition", Raw(REG_BINARY, std::string("\5\0\0\0", 4)),
       "Invalid data type for 'OrlindeKey'."},
      {"REG_BINARY of 5 bytes", Raw(REG_BINARY, std::string("\5\0\0\0\0", 5)),
       "Failed to get data for 'OrlindeKey'."},
      {"REG_QWORD equal to the edition", Raw(REG_QWORD, std::string("\5\0\0\0\0\0\0\0", 8)),
       "Failed to get data for 'OrlindeKey'."},
      {"REG_DWORD type with 5 bytes of data", Raw(REG_DWORD, std::string("\5\0\0\0\0", 5)),
       "Failed to get data for 'OrlindeKey'."},
      {"empty REG_SZ without terminator", Raw(REG_SZ, ""), "Invalid data type for 'OrlindeKey'."},
  };
  for (const BadMarker& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree, since the fixture clears only around the whole test.
    ClearMapInfo();
    Tree seed;
    // The bad marker sits in the first release, ahead of this tool's entry in release 1050.
    seed.keys[Slot("1000", "10000")] = OtherTool("Odd", c.marker);
    seed.keys[Slot("1050", "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
    WriteTree(seed);
    const Tree before = ReadTree();

    const Outcome outcome = RunTool(R"(korvane-register.exe C:\Apps 5.0)");

    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", c.message));
    EXPECT_EQ("", Visible(outcome.err));
    EXPECT_EQ(before, ReadTree()) << "nothing appended here, later releases untouched";
  }
}

// The report comes from the bad marker in slot 10003 of release 1100. In release 1000, the old
// entry in slot 10001 is replaced in the same slot, the lowest free one after it goes. Release
// 1050 gets slot 10000. In 1100, slots 10000 and 10002 are deleted before the failure, and 10004,
// 1150 and 1500 stay as they were.
TEST_F(MarkerFailure, FailureInAMiddleReleaseKeepsEarlierWorkAndStopsThere) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper");
  seed.keys[Slot("1000", "10001")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Tools("1050")] = {};
  seed.keys[Slot("1100", "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Slot("1100", "10001")] = OtherTool("Mapper");
  seed.keys[Slot("1100", "10002")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Slot("1100", "10003")] = OtherTool("Odd", Sz("12345"));
  seed.keys[Slot("1100", "10004")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Slot("1150", "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Tools("1500")] = {};
  WriteTree(seed);
  Tree expected = ReadTree();

  const Outcome outcome = RunTool(R"(korvane-register.exe C:\New 5.1)");

  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", "Failed to get data for 'OrlindeKey'."));
  EXPECT_EQ("", Visible(outcome.err));
  // Edition 5 serves both 5.0 and 5.1, since only the version's first digit counts.
  const Values entry = Entry("Korvane 5.1", R"(C:\New\korvane5.mbx)", 5);
  expected.keys[Slot("1000", "10001")] = entry;
  expected.keys[Slot("1050", "10000")] = entry;
  expected.EraseSubtree(Slot("1100", "10000"));
  expected.EraseSubtree(Slot("1100", "10002"));
  EXPECT_EQ(expected, ReadTree());
}

// A full tool list is a failure, not a registration that quietly did not
// happen; the run ends there as for any other failure.
using FullToolList = RegistryTest;

TEST_F(FullToolList, EndsTheRunWithNoFreeSlot) {
  Tree seed;
  // Fills all 20,000 slots from 10000 to 29999, so the append finds none free. Slot 10000 then
  // holds edition 4, which the sweep for 5.0 leaves in place.
  for (int slot = 10000; slot < 30000; ++slot) seed.keys[Slot("1000", std::to_string(slot))] = {};
  seed.keys[Slot("1000", "10000")] = Entry("Korvane 4.0", R"(C:\Old\korvane5.mbx)", 4);
  seed.keys[Tools("1050")] = {};
  WriteTree(seed);
  const Tree before = ReadTree();

  const Outcome outcome = RunTool(R"(korvane-register.exe C:\Apps 5.0)");

  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException",
                       R"(No free slot in '\SOFTWARE\MapInfo\MapInfo\Professional\1000\tools'.)"));
  EXPECT_EQ("", Visible(outcome.err));
  EXPECT_EQ(before, ReadTree()) << "nothing written, the next release not visited";
}

}  // namespace
}  // namespace e2e
