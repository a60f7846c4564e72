/*
 * Tests Faults: refusals are tied to the key object rather than its name, counted refusals run out
 * after their count, and failing value names match without regard to case, non-ASCII letters
 * included.
 */
#include "hive/faults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hive/tree.h"

namespace hive {
namespace {

using korvane::testing::Faults;

TEST(Faults, EachKeyRefusesJustTheFaultsSetOnIt) {
  Hive tree;
  const std::shared_ptr<Key> a = AddSubkey(*tree.root, "A");
  // A second key also named "A", under B, which must refuse nothing: faults follow the object, not
  // the name.
  const std::shared_ptr<Key> same_name = AddSubkey(*AddSubkey(*tree.root, "B"), "A");
  Faults faults;
  faults.Refuse(*a, Fault::kDelete);
  faults.Refuse(*a, Fault::kListing);
  // Setting the same fault twice only sets the bit again, so kDelete stays refused and nothing
  // else is added.
  faults.Refuse(*a, Fault::kDelete);
  const struct {
    const Key& key;
    Fault fault;
    bool refused;
  } cases[] = {
      {*a, Fault::kDelete, true},           {*a, Fault::kListing, true},
      {*a, Fault::kFullAccess, false},      {*a, Fault::kNewSubkeys, false},
      {*same_name, Fault::kDelete, false},  {*same_name, Fault::kListing, false},
      {*tree.root, Fault::kDelete, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(faults.Refuses(c.key, c.fault), c.refused)
        << c.key.name << " under " << (c.key.parent ? c.key.parent->name : "root") << ", fault "
        << static_cast<unsigned>(c.fault);
  }
}

TEST(Faults, FaultSetForSomeTimesIsGivenThatOftenThenNoMore) {
  Hive tree;
  const std::shared_ptr<Key> a = AddSubkey(*tree.root, "A");
  Faults faults;
  faults.Refuse(*a, Fault::kWrittenWhileListed, 2);
  // A permanent fault on the same key is kept apart from the countdown and is still given after
  // the count has run out.
  faults.Refuse(*a, Fault::kDelete);
  std::vector<bool> given;
  for (int ask = 0; ask < 4; ++ask) given.push_back(faults.Refuses(*a, Fault::kWrittenWhileListed));
  EXPECT_EQ(given, (std::vector<bool>{true, true, false, false}));
  EXPECT_TRUE(faults.Refuses(*a, Fault::kDelete));
  EXPECT_FALSE(faults.Refuses(*tree.root, Fault::kWrittenWhileListed));
}

TEST(Faults, ValueNamesFailAsTheRegistryMatchesNames) {
  Faults faults;
  faults.FailValue("Location");
  faults.FailValue("\xc3\x84rger");  // Ärger
  const struct {
    std::string name;
    bool fails;
  } cases[] = {
      {"Location", true}, {"LOCATION", true}, {"\xc3\xa4RGER", true},
      {"Locat", false},   {"Location2", false}, {"", false}, {"Title", false},
  };
  for (const auto& c : cases) EXPECT_EQ(faults.FailsValue(c.name), c.fails) << c.name;
}

}  // namespace
}  // namespace hive
