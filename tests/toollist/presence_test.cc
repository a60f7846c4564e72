/*
 * Checks the logon-time registration against registries seeded case by case, each case in a fresh
 * TestRegistry. The hive's changed flag is cleared after seeding, so it records only what the run
 * writes. For each expected entry the test then checks the title built from the version text and
 * the marker's low byte.
 */
#include "toollist/presence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hive/fault_hook.h"
#include "registry_failure.h"
#include "test_registry.h"

namespace korvane {
namespace {

using testing::RegistryFailureOf;
using testing::SeedEntry;
using testing::SeedForeign;
using testing::Slot;
using testing::TestRegistry;
using testing::Tools;

// Entries written with these settings should carry the title "Korvane 5.0" and the marker 5.
const Settings kEdition5{"C:\\Apps\\Korvane", "5.0", 5};

// At each logon: while every tool list holds an entry of the edition,
// nothing is written; a list without one, new since the install, gets the
// whole registration.
TEST(RegistrationWhenMissing, WritesOnlyWhenAToolListLacksTheEdition) {
  struct Case {
    const char* what;
    std::function<void(TestRegistry&)> seed;
    // Slots are checked after the run. A seeded slot listed here must have been rewritten, since
    // SeedEntry's title is "Korvane old".
    std::vector<std::pair<std::string, int>> entered;  // our entries after it; none: nothing written
  };
  const Case cases[] = {
      {"no tool list", [](TestRegistry& reg) { reg.Create("SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000"); }, {}},
      {"every list holds the edition",
       [](TestRegistry& reg) {
         SeedForeign(reg, "1000", 10000);
         SeedEntry(reg, "1000", 10001, 5);
         SeedEntry(reg, "1500", 10000, 5);
       },
       {}},
      {"a list that refuses full access is passed over, as the registration passes it",
       [](TestRegistry& reg) {
         SeedEntry(reg, "1000", 10000, 5);
         // The 1100 list exists but refuses full access. Even though it lacks the edition, the
         // expectation is that nothing is written.
         reg.Refuse(Tools("1100"), hive::Fault::kFullAccess);
       },
       {}},
      {"a list new since the install",
       [](TestRegistry& reg) {
         SeedForeign(reg, "1000", 10000);
         SeedEntry(reg, "1000", 10001, 5);
         // An empty 1500 list forces the whole registration. In 1000 the old entry at 10001 is
         // removed and re-added at 10001, the lowest free slot, because 10000 is foreign. In 1500
         // the entry lands at 10000.
         reg.Create(Tools("1500"));
       },
       {{"1000", 10001}, {"1500", 10000}}},
      {"another edition's entry only",
       [](TestRegistry& reg) { SeedEntry(reg, "1000", 10000, 4); },
       {{"1000", 10001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRegistry reg;
    c.seed(reg);
    // Seeding sets the flag, so it must be cleared before the run.
    reg.Hive().changed = false;
    RunRegistrationWhenMissing(kEdition5);
    EXPECT_EQ(!c.entered.empty(), reg.Hive().changed);
    for (const auto& [release, slot] : c.entered) {
      EXPECT_EQ(reg.String(Slot(release, slot), "Title"), "Korvane 5.0") << release;
      // data[0] is the DWORD's low byte.
      EXPECT_EQ(reg.Get(Slot(release, slot), "OrlindeKey")->data[0], 5) << release;
    }
  }
}

// The look-up judges a marker as the sweep does.
TEST(RegistrationWhenMissing, MarkerOfTheWrongTypeFailsTheLookUp) {
  TestRegistry reg;
  // A string marker where a DWORD belongs. The empty 1500 list would otherwise trigger a write, so
  // the test shows the failure comes before any write.
  reg.SetString(Slot("1000", 10000), "OrlindeKey", "5");
  reg.Create(Tools("1500"));
  reg.Hive().changed = false;
  EXPECT_EQ(RegistryFailureOf([] { RunRegistrationWhenMissing(kEdition5); }),
            "Invalid data type for 'OrlindeKey'");
  EXPECT_FALSE(reg.Hive().changed);
}

}  // namespace
}  // namespace korvane
