// The removal of an edition's entries for an uninstall: it looks at every
// release before it deletes anything, so that a fault anywhere leaves the
// tool lists as they were and the installer's failed step loses no entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "registry_failure.h"
#include "test_registry.h"
#include "toollist/unregistration.h"

namespace korvane {
namespace {

using testing::RegistryFailureOf;
using testing::SeedEntry;
using testing::SeedForeign;
using testing::Slot;
using testing::TestRegistry;
using testing::Tools;

TEST(Unregistration, RemovesThisEditionAndCreatesNothing) {
  TestRegistry reg;
  SeedEntry(reg, "1000", 10000, 5);
  SeedForeign(reg, "1000", 10001);
  SeedEntry(reg, "1000", 10002, 4);
  SeedEntry(reg, "1000", 10003, 5);
  reg.Create(Slot("1000", 10003) + "\\Extra\\Deeper");
  reg.SetDword(Tools("1000") + "\\9999", "OrlindeKey", 5);
  SeedEntry(reg, "1050", 10000, 5);
  reg.Create("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1100");
  RunUnregistration(5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")), (std::vector<std::string>{"10001", "10002", "9999"}));
  EXPECT_EQ(reg.Get(Slot("1000", 10002), "OrlindeKey")->data[0], 4);
  // An emptied tool list stays, and no release gains one.
  EXPECT_TRUE(reg.Exists(Tools("1050")));
  EXPECT_TRUE(reg.Subkeys(Tools("1050")).empty());
  EXPECT_TRUE(reg.Subkeys("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1100").empty());
  EXPECT_FALSE(reg.Exists("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1150"));
}

TEST(Unregistration, WithNothingToRemoveChangesNothing) {
  TestRegistry reg;
  SeedForeign(reg, "1000", 10000);
  SeedEntry(reg, "1500", 10000, 6);
  reg.Hive().changed = false;
  RunUnregistration(5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")), std::vector<std::string>{"10000"});
  EXPECT_EQ(reg.Subkeys(Tools("1500")), std::vector<std::string>{"10000"});
  EXPECT_FALSE(reg.Hive().changed);
}

// Entries of edition 5 in three releases, one of them on each side of the
// faulty slot; wherever the fault stands, the run fails having removed
// nothing.
TEST(Unregistration, AFaultAnywhereFailsTheRunBeforeAnythingGoes) {
  struct Case {
    const char* what;
    std::string release;  // of the faulty slot, 10009
    std::function<void(TestRegistry&, const std::string&)> fault;
    std::string message;
  };
  const auto marker_text = [](const char* text) {
    return [text](TestRegistry& reg, const std::string& slot) { reg.SetString(slot, "OrlindeKey", text); };
  };
  const Case cases[] = {
      {"marker of another type, middle release", "1100", marker_text("9"),
       "Invalid data type for 'OrlindeKey'"},
      {"marker of another type, last release", "1500", marker_text("5"),
       "Invalid data type for 'OrlindeKey'"},
      {"marker that does not fit, first release", "1000",
       [](TestRegistry& reg, const std::string& slot) { reg.SetRaw(slot, "OrlindeKey", 4, {5, 0, 0, 0, 0}); },
       "Failed to get data for 'OrlindeKey'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRegistry reg;
    for (const char* release : {"1000", "1100", "1500"}) {
      SeedEntry(reg, release, 10000, 5);
      SeedEntry(reg, release, 10010, 5);
    }
    c.fault(reg, Slot(c.release, 10009));
    const std::string before = reg.Dump();
    reg.Hive().changed = false;
    EXPECT_EQ(RegistryFailureOf([] { RunUnregistration(5); }), c.message);
    EXPECT_EQ(reg.Dump(), before);
    EXPECT_FALSE(reg.Hive().changed);
  }
}

// A slot that will not go is met only when it is deleted: the deletions
// before it stand, and nothing after it is touched.
TEST(Unregistration, ASlotThatWillNotGoStopsTheDeletionsWhereTheyStand) {
  TestRegistry reg;
  SeedEntry(reg, "1000", 10000, 5);
  SeedEntry(reg, "1050", 10000, 5);
  SeedEntry(reg, "1050", 10001, 5);
  reg.Refuse(Slot("1050", 10001) + "\\Stuck", hive::Fault::kDelete);
  SeedEntry(reg, "1050", 10002, 5);
  SeedEntry(reg, "1100", 10000, 5);
  EXPECT_EQ(RegistryFailureOf([] { RunUnregistration(5); }),
            "Failed to delete key '\\SOFTWARE\\MapInfo\\MapInfo\\Professional\\1050\\tools\\10001'");
  EXPECT_TRUE(reg.Subkeys(Tools("1000")).empty());
  EXPECT_EQ(reg.Subkeys(Tools("1050")), (std::vector<std::string>{"10001", "10002"}));
  EXPECT_EQ(reg.Subkeys(Slot("1050", 10001)), std::vector<std::string>{"Stuck"});
  EXPECT_EQ(reg.String(Slot("1050", 10002), "Title"), "Korvane old");
  EXPECT_EQ(reg.String(Slot("1100", 10000), "Title"), "Korvane old");
}

// Another program changes the tool list between the look and the deletion:
// a slot it removed or gave to another edition is left to it, one it made
// for this edition afterwards is not the run's to remove, and one whose
// marker it turned into the wrong type stops the run there.
TEST(Unregistration, SlotsChangedAfterTheLookAreDeletedOnlyIfStillOurs) {
  TestRegistry reg;
  for (const int slot : {10000, 10001, 10002, 10003}) SeedEntry(reg, "1000", slot, 5);
  const std::vector<int> found = FindEditionEntries("1000", 5);
  ASSERT_EQ(found, (std::vector<int>{10000, 10001, 10002, 10003}));
  ASSERT_TRUE(TRegistry().DeleteKey("\\" + Slot("1000", 10000)));
  reg.SetDword(Slot("1000", 10001), "OrlindeKey", 4);
  SeedEntry(reg, "1000", 10004, 5);
  reg.SetString(Slot("1000", 10003), "OrlindeKey", "5");

  EXPECT_EQ(RegistryFailureOf([&] { RemoveEditionEntries("1000", found, 5); }),
            "Invalid data type for 'OrlindeKey'");
  EXPECT_EQ(reg.Subkeys(Tools("1000")), (std::vector<std::string>{"10001", "10003", "10004"}));
  EXPECT_EQ(reg.Get(Slot("1000", 10001), "OrlindeKey")->data[0], 4);
}

}  // namespace
}  // namespace korvane
