// korvane-unregister.exe: this edition's entries go, everything else stays.
#include <string>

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

TEST_F(Unregister, WrongTypeMarkerEndsTheRunWhereItStands) {
  Tree seed;
  seed.keys[Slot("1000", "10000")] = kOurs;
  seed.keys[Slot("1050", "10000")] = kOurs;
  seed.keys[Slot("1050", "10001")] = OtherTool("Odd", Sz("5"));
  seed.keys[Slot("1050", "10002")] = kOurs;
  seed.keys[Slot("1100", "10000")] = kOurs;
  WriteTree(seed);
  Tree expected = ReadTree();

  const Outcome outcome = RunTool(R"(korvane-unregister.exe 5.0)", kUnregister);

  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", "Invalid data type for 'OrlindeKey'.",
                       kUnregister));
  expected.EraseSubtree(Slot("1000", "10000"));
  expected.EraseSubtree(Slot("1050", "10000"));
  EXPECT_EQ(expected, ReadTree());
}

}  // namespace
}  // namespace e2e
