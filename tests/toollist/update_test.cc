/*
 * Tests for UpdateToolList and RunRegistration, run against TestRegistry trees built per case and
 * checked through TestRegistry's own readers. The update is expected to do four things in order.
 * It sweeps this edition's entries from a release's tools key. It takes the lowest free numbered
 * slot in 10000..29999. It writes six values there. It stops at the first failure, and what was
 * done before that failure stays done. The cases cover refusals, races with another program, a
 * full list and failed writes. EntryIsOurs and Numbers turn the expected state into plain
 * comparisons.
 */
#include "toollist/update.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "failure/failure.h"
#include "registry_failure.h"
#include "test_registry.h"
#include "toollist/run.h"

namespace korvane {
namespace {

using testing::RegistryFailureOf;
using testing::SeedEntry;
using testing::SeedForeign;
using testing::Slot;
using testing::TestRegistry;
using testing::Tools;

// Install folder, version text and edition, in that order: the checks below expect the folder plus
// "\korvane5.mbx" as Location and "Korvane " plus the version as Title.
const Settings kEdition5{"C:\\Apps\\Korvane", "5.0", 5};

std::vector<std::string> Numbers(const std::vector<int>& slots) {
  std::vector<std::string> names;
  for (int slot : slots) names.push_back(std::to_string(slot));
  return names;
}

// Our entry for `edition` in the slot, as this update writes it.
bool EntryIsOurs(const TestRegistry& reg, const std::string& release, int slot, std::uint32_t edition = 5) {
  // The marker must be a DWORD (type 4) holding the edition in little-endian order, so edition 5
  // is {5, 0, 0, 0}; a text or longer marker does not count.
  const hive::Value* marker = reg.Get(Slot(release, slot), "OrlindeKey");
  return marker && marker->type == 4 &&
         marker->data == std::vector<std::uint8_t>{static_cast<std::uint8_t>(edition), 0, 0, 0} &&
         reg.String(Slot(release, slot), "Title") == "Korvane 5.0";
}

// Cases that each make a registry of their own, one after the other.
class UpdateCases : public ::testing::Test {
 protected:
  // Returns the message RegistryFailureOf captures from one update of `release`, for comparison
  // with the expected text.
  static std::string FailureOf(const std::string& release, const Settings& settings = kEdition5) {
    return RegistryFailureOf([&] { UpdateToolList(release, settings); });
  }
};

// Tests that need a single registry share this member, made fresh for each TEST_F.
class Update : public UpdateCases {
 protected:
  bool IsOurs(const std::string& release, int slot, std::uint32_t edition = 5) {
    return EntryIsOurs(reg, release, slot, edition);
  }

  TestRegistry reg;
};

TEST_F(Update, AbsentToolsKeyLeavesTheRegistryAsItWas) {
  // The release key exists without a tools key, and release 1050 does not exist at all: neither
  // gains a key, and the changed flag shows that nothing was written.
  reg.Create("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000");
  UpdateToolList("1000", kEdition5);
  UpdateToolList("1050", kEdition5);
  EXPECT_TRUE(reg.Subkeys("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000").empty());
  EXPECT_FALSE(reg.Exists("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1050"));
  EXPECT_FALSE(reg.Hive().changed);
}

TEST_F(Update, RefusedToolsKeyIsSkipped) {
  // A tools key that refuses full access makes the update return without a failure and without
  // adding a slot.
  reg.Refuse(Tools("1000"), hive::Fault::kFullAccess);
  UpdateToolList("1000", kEdition5);
  EXPECT_TRUE(reg.Subkeys(Tools("1000")).empty());
}

TEST_F(Update, WritesTheSixValuesIntoSlot10000OfAnEmptyList) {
  reg.Create(Tools("1000"));
  UpdateToolList("1000", kEdition5);
  const std::string slot = Slot("1000", 10000);
  ASSERT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000}));
  EXPECT_EQ(reg.String(slot, "Title"), "Korvane 5.0");
  EXPECT_EQ(reg.String(slot, "Description"), "Network Analysis System");
  EXPECT_EQ(reg.String(slot, "Owner"), "USER_DEFINED");
  EXPECT_EQ(reg.String(slot, "Location"), "C:\\Apps\\Korvane\\korvane5.mbx");
  EXPECT_EQ(reg.Get(slot, "Autoload")->data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(reg.Get(slot, "Autoload")->type, 4u);
  EXPECT_TRUE(IsOurs("1000", 10000));
  // Exactly six values: the five checked above plus the OrlindeKey marker that IsOurs reads.
  EXPECT_EQ(reg.Find(slot)->values.size(), 6u);
  EXPECT_TRUE(hive::Subkeys(*reg.Find(slot)).empty());
}

// One slot layout: which slots hold other tools, edition 5 and edition 4 entries before the run,
// and what the tools key lists afterwards.
struct SlotCase {
  const char* what;
  std::vector<int> foreign;        // other tools
  std::vector<int> ours;           // edition 5
  std::vector<int> other_edition;  // edition 4
  std::vector<std::string> after;  // subkeys of the tools key afterwards
  int new_slot;
};

TEST_F(UpdateCases, SweepsThisEditionAndTakesTheLowestFreeSlot) {
  // Worked case three: 10000-10004 are foreign and 10005 and 10009 are ours, so both are swept and
  // 10005 is the lowest free slot. Case five: 29999 is swept and 10000 is taken.
  const SlotCase cases[] = {
      {"own slot freed and taken again", {10000, 10001}, {10002}, {}, Numbers({10000, 10001, 10002}), 10002},
      {"gap between other tools", {10000, 10002}, {}, {}, Numbers({10000, 10001, 10002}), 10001},
      {"two of ours swept, lowest taken", {10000, 10001, 10002, 10003, 10004}, {10005, 10009}, {},
       Numbers({10000, 10001, 10002, 10003, 10004, 10005}), 10005},
      {"other edition stays", {}, {}, {10000}, Numbers({10000, 10001}), 10001},
      {"ours far up, lowest free below", {}, {29999}, {}, Numbers({10000}), 10000},
  };
  for (const auto& c : cases) {
    TestRegistry fresh;
    for (int s : c.foreign) SeedForeign(fresh, "1000", s);
    for (int s : c.ours) SeedEntry(fresh, "1000", s, 5);
    for (int s : c.other_edition) SeedEntry(fresh, "1000", s, 4);
    UpdateToolList("1000", kEdition5);
    EXPECT_EQ(fresh.Subkeys(Tools("1000")), c.after) << c.what;
    const hive::Value* marker = fresh.Get(Slot("1000", c.new_slot), "OrlindeKey");
    ASSERT_NE(marker, nullptr) << c.what;
    EXPECT_EQ(marker->data[0], 5) << c.what;
    EXPECT_EQ(fresh.String(Slot("1000", c.new_slot), "Title"), "Korvane 5.0") << c.what;
    // Foreign seeds carry no marker and edition 4 seeds keep their 4, so neither was rewritten.
    for (int s : c.foreign) EXPECT_EQ(fresh.Get(Slot("1000", s), "OrlindeKey"), nullptr) << c.what;
    for (int s : c.other_edition)
      EXPECT_EQ(fresh.Get(Slot("1000", s), "OrlindeKey")->data[0], 4) << c.what;
  }
}

TEST_F(Update, NamesOutsideTheSlotRangeAreNeverTouchedOrCounted) {
  // Each name carries an edition 5 marker, but none is a slot number in canonical form within
  // range. None is swept, and none makes 10000 look taken.
  for (const char* name : {"9999", "30000", "010000", "abc"}) {
    reg.SetDword(Tools("1000") + "\\" + name, "OrlindeKey", 5);
  }
  UpdateToolList("1000", kEdition5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")),
            (std::vector<std::string>{"010000", "10000", "30000", "9999", "abc"}));
  EXPECT_TRUE(IsOurs("1000", 10000));
}

TEST_F(Update, OwnSlotGoesWithItsSubkeys) {
  SeedEntry(reg, "1000", 10000, 5);
  // The slot is removed with its whole subtree before it is written again, so Extra does not
  // survive.
  reg.Create(Slot("1000", 10000) + "\\Extra\\Deeper");
  UpdateToolList("1000", kEdition5);
  EXPECT_TRUE(reg.Subkeys(Slot("1000", 10000)).empty());
  EXPECT_TRUE(IsOurs("1000", 10000));
}

TEST_F(Update, RerunReplacesAndAnotherEditionAddsBeside) {
  reg.Create(Tools("1000"));
  SeedForeign(reg, "1000", 10001);
  UpdateToolList("1000", kEdition5);
  // The second run sweeps the first run's entry and takes 10000 again, so there is still one
  // entry.
  UpdateToolList("1000", kEdition5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001}));
  // Edition 6 leaves the edition 5 entry at 10000 alone; 10001 is foreign, so 10002 is the lowest
  // free slot.
  UpdateToolList("1000", Settings{"D:\\K6", "6.0", 6});
  EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001, 10002}));
  EXPECT_TRUE(IsOurs("1000", 10000));
  EXPECT_EQ(reg.String(Slot("1000", 10002), "Location"), "D:\\K6\\korvane5.mbx");
}

// Whether the tools key refuses its listing or another program's writes
// overtake every listing of it.
TEST_F(UpdateCases, ToolsKeyThatCannotBeListedIsSweptByProbingEveryNumber) {
  // Both faults make listing impossible. The sweep must still find 10001 and 29999 by trying each
  // number in the range; 29999 goes, and 10001 is swept and taken again.
  for (const hive::Fault fault : {hive::Fault::kListing, hive::Fault::kWrittenWhileListed}) {
    SCOPED_TRACE(static_cast<unsigned>(fault));
    TestRegistry reg;
    SeedForeign(reg, "1000", 10000);
    SeedEntry(reg, "1000", 10001, 5);
    SeedEntry(reg, "1000", 29999, 5);
    reg.Refuse(Tools("1000"), fault);
    UpdateToolList("1000", kEdition5);
    EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001}));
    EXPECT_TRUE(EntryIsOurs(reg, "1000", 10001));
  }
}

// A full list must not pass for a registration.
TEST_F(Update, FullListFailsAfterTheSweep) {
  // All 20000 numbers are occupied. The sweep frees nothing because 10000 holds edition 4, so no
  // slot is free.
  for (int s = 10000; s < 30000; ++s) reg.Create(Slot("1000", s));
  SeedEntry(reg, "1000", 10000, 4);
  EXPECT_EQ(FailureOf("1000"),
            "No free slot in '\\SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000\\tools'");
  EXPECT_EQ(reg.Subkeys(Tools("1000")).size(), 20000u);
  // The occupied slot stays empty of values: no entry is written over it.
  EXPECT_EQ(reg.Find(Slot("1000", 10001))->values.size(), 0u);
}

// The last number of the range is a slot like any other, free from the
// start or freed by the sweep.
TEST_F(UpdateCases, LastSlotIsTakenWhenItIsTheOnlyFreeOne) {
  for (const bool ours_there : {false, true}) {
    TestRegistry fresh;
    // Every slot but 29999 is taken by an empty key. 29999 is either free or holds our entry, and
    // in both cases it receives the new entry.
    for (int s = 10000; s < 29999; ++s) fresh.Create(Slot("1000", s));
    if (ours_there) SeedEntry(fresh, "1000", 29999, 5);
    UpdateToolList("1000", kEdition5);
    EXPECT_EQ(fresh.Subkeys(Tools("1000")).size(), 20000u) << ours_there;
    EXPECT_EQ(fresh.String(Slot("1000", 29999), "Title"), "Korvane 5.0") << ours_there;
    EXPECT_EQ(fresh.String(Slot("1000", 29999), "Location"), "C:\\Apps\\Korvane\\korvane5.mbx") << ours_there;
  }
}

// A write that fails must not leave an entry without its marker behind:
// no later run could recognise and remove it.
TEST_F(UpdateCases, FailedWriteRemovesTheNewSlot) {
  for (const char* value : {"Title", "Location", "OrlindeKey"}) {
    TestRegistry fresh;
    SeedEntry(fresh, "1000", 10001, 5);
    // The named value's write fails. The run has already swept 10001 and made the new slot 10000,
    // so that slot must go too and the tools key ends empty.
    fresh.FailValue(value);
    EXPECT_EQ(FailureOf("1000"), std::string("Failed to set data for '") + value + "'");
    EXPECT_TRUE(fresh.Subkeys(Tools("1000")).empty()) << value;
  }
}

// Another program's slot made between the append's test and its create is
// theirs: our entry goes to the next free slot, their values stay as they are.
TEST_F(Update, SlotMadeByAnotherProgramAfterTheTestIsLeftToIt) {
  SeedForeign(reg, "1000", 10000);
  // The slot looks free when tested but already exists when created: the update moves on to 10001
  // instead of writing into it.
  reg.Refuse(Slot("1000", 10000), hive::Fault::kMadeMeanwhile);
  UpdateToolList("1000", kEdition5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001}));
  EXPECT_EQ(reg.Get(Slot("1000", 10000), "OrlindeKey"), nullptr);
  EXPECT_NE(reg.String(Slot("1000", 10000), "Title"), "Korvane 5.0");
  EXPECT_TRUE(IsOurs("1000", 10001));
}

TEST_F(Update, SlotThatExistsButRefusesAccessIsOccupiedAndNotSwept) {
  SeedEntry(reg, "1000", 10000, 5);
  // A slot that cannot be opened for full access counts as occupied, even with our marker in it.
  // It keeps its old title, and the new entry goes to 10001.
  reg.Refuse(Slot("1000", 10000), hive::Fault::kFullAccess);
  UpdateToolList("1000", kEdition5);
  EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001}));
  EXPECT_EQ(reg.String(Slot("1000", 10000), "Title"), "Korvane old");
  EXPECT_TRUE(IsOurs("1000", 10001));
}

TEST_F(Update, SlotThatCannotBeCreatedAfterTheSweepFails) {
  SeedEntry(reg, "1000", 10000, 5);
  // The sweep deletes 10000 first; creating the new slot is then refused, and the deletion is not
  // undone.
  reg.Refuse(Tools("1000"), hive::Fault::kNewSubkeys);
  EXPECT_EQ(FailureOf("1000"),
            "Failed to create key '\\SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10000'");
  EXPECT_TRUE(reg.Subkeys(Tools("1000")).empty());  // the sweep's deletion stands
}

TEST_F(Update, OwnSlotThatWillNotGoFailsInsteadOfDuplicating) {
  SeedForeign(reg, "1000", 10000);
  SeedEntry(reg, "1000", 10001, 5);
  // Loose can be deleted and Stuck cannot. The slot's deletion fails partway, leaving only Stuck,
  // and 10002 is neither swept nor joined by a second entry.
  reg.Create(Slot("1000", 10001) + "\\Loose");
  reg.Refuse(Slot("1000", 10001) + "\\Stuck", hive::Fault::kDelete);
  SeedEntry(reg, "1000", 10002, 5);
  EXPECT_EQ(FailureOf("1000"),
            "Failed to delete key '\\SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10001'");
  EXPECT_EQ(reg.Subkeys(Slot("1000", 10001)), std::vector<std::string>{"Stuck"});
  EXPECT_EQ(reg.Subkeys(Tools("1000")), Numbers({10000, 10001, 10002}));
}

TEST_F(Update, EveryPresentReleaseGetsItsOwnEntry) {
  // RunRegistration covers every release whose tools key exists. 1250's slot 10000 is foreign, so
  // its entry lands in 10001, and no release key is created.
  for (const char* release : {"1000", "1050", "1100", "1150", "1200", "1250", "1500"})
    reg.Create(Tools(release));
  SeedForeign(reg, "1250", 10000);
  RunRegistration(kEdition5);
  for (const char* release : {"1000", "1050", "1100", "1150", "1200", "1500"})
    EXPECT_TRUE(IsOurs(release, 10000)) << release;
  EXPECT_TRUE(IsOurs("1250", 10001));
  EXPECT_FALSE(reg.Exists("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1300"));
}

// A failure stops the run where it stands: the releases and slots before it
// stay done, those after it are not reached, and nothing is added.
TEST_F(UpdateCases, FailureStopsTheRunWhereItStands) {
  using Places = std::vector<std::pair<std::string, int>>;
  // One failing run: how to seed and start it, the expected message, and the state it must leave
  // behind.
  struct Case {
    const char* what;
    std::function<void(TestRegistry&)> seed;
    std::function<void()> run;
    std::string message;
    std::vector<std::pair<std::string, std::vector<int>>> slots_left;  // per tools key
    Places ours;       // entries this run wrote before the failure
    Places untouched;  // old entries the run did not reach
    std::vector<std::string> absent;  // tools keys that were never there
  };
  const auto sweep = [] { UpdateToolList("1000", kEdition5); };
  // A text marker sits between two proper entries: the sweep deletes 10000, fails at 10001, and
  // never reaches 10002. The one-character text gives the type failure, and the five-character
  // text gives the get-data failure.
  const auto sweep_seed = [](const char* marker) {
    return [marker](TestRegistry& fresh) {
      SeedEntry(fresh, "1000", 10000, 5);
      fresh.SetString(Slot("1000", 10001), "OrlindeKey", marker);
      SeedEntry(fresh, "1000", 10002, 5);
    };
  };
  const auto registration = [] { RunRegistration(kEdition5); };
  const Case cases[] = {
      {"sweep, marker of another type", sweep_seed("5"), sweep,
       "Invalid data type for 'OrlindeKey'", {{"1000", {10001, 10002}}}, {}, {{"1000", 10002}}, {}},
      {"sweep, marker that does not fit", sweep_seed("12345"), sweep,
       "Failed to get data for 'OrlindeKey'", {{"1000", {10001, 10002}}}, {}, {{"1000", 10002}}, {}},
      {"registration, releases in order",
       [](TestRegistry& fresh) {
         // Releases are processed in order. 1000 and 1050 are finished first; in 1100, 10000 is
         // swept before 10001 fails; 1150 and 1500 stay empty, and 1200 never existed.
         for (const char* release : {"1000", "1050", "1100", "1150", "1500"}) fresh.Create(Tools(release));
         SeedEntry(fresh, "1100", 10000, 5);
         fresh.SetString(Slot("1100", 10001), "OrlindeKey", "5");
       },
       registration, "Invalid data type for 'OrlindeKey'",
       {{"1100", {10001}}, {"1150", {}}, {"1500", {}}}, {{"1000", 10000}, {"1050", 10000}}, {},
       {"1200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRegistry fresh;
    c.seed(fresh);
    EXPECT_EQ(RegistryFailureOf(c.run), c.message);
    for (const auto& [release, slots] : c.slots_left)
      EXPECT_EQ(fresh.Subkeys(Tools(release)), Numbers(slots)) << release;
    for (const auto& [release, slot] : c.ours) EXPECT_TRUE(EntryIsOurs(fresh, release, slot)) << release;
    for (const auto& [release, slot] : c.untouched)
      EXPECT_EQ(fresh.String(Slot(release, slot), "Title"), "Korvane old") << release << " " << slot;
    for (const std::string& release : c.absent) EXPECT_FALSE(fresh.Exists(Tools(release))) << release;
  }
}

}  // namespace
}  // namespace korvane
