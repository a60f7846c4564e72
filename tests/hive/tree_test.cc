/*
 * Tests how a key tree makes subkeys and values lazily. A Key with an origin and both pending
 * flags gets its contents from the origin only when a lookup, listing, read or write needs them.
 * CountingOrigin serves three fixed subkey names and two values and matches names
 * case-insensitively through SameName. It counts each call the tree makes in a shared Asked, so
 * each test can check both what the tree shows and how often it asked. Attach puts a key in the
 * state an origin leaves it in. The tests cover few versus many subkeys, listing by index, reading
 * one value, SetValue and Touch.
 */
#include "hive/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hive/name_order.h"
#include "hive/value_types.h"

namespace hive {
namespace {

// What the tree asked of an origin.
struct Asked {
  // One counter per origin call, read by the tests after each step.
  int make_values = 0;
  int find_value = 0;
  int make_all_subkeys = 0;
  int make_subkey = 0;
  int changed = 0;
};

// An origin that makes its subkeys and values from plain lists and counts
// what it is asked.
class CountingOrigin : public Origin {
 public:
  // The Asked is held by reference, so it must outlive the origin.
  CountingOrigin(Asked& asked, std::vector<std::string> subkeys, std::vector<Value> values, bool few)
      : asked_(asked), subkeys_(std::move(subkeys)), values_(std::move(values)), few_(few) {}

  // Hands back a copy of every value and counts one call.
  std::vector<Value> MakeValues() const override {
    ++asked_.make_values;
    return values_;
  }
  // Returns the stored spelling, so asking for "BETA" yields "beta".
  std::optional<Value> FindValue(std::string_view name) const override {
    ++asked_.find_value;
    for (const Value& value : values_)
      if (SameName(value.name, name)) return value;
    return std::nullopt;
  }
  bool FewSubkeys() const override { return few_; }
  // Names already in parent.subkeys are skipped by exact comparison, so a key made earlier through
  // MakeSubkey is not inserted twice.
  void MakeAllSubkeys(const Key& parent) const override {
    ++asked_.make_all_subkeys;
    for (const std::string& name : subkeys_)
      if (!Made(parent, name)) InsertSubkey(parent, NewKey(name));
  }
  // The new key takes the origin's spelling, so "BETA" makes "Beta". A name the origin lacks gives
  // null, and it is still counted.
  const std::shared_ptr<Key>* MakeSubkey(const Key& parent, std::string_view name) const override {
    ++asked_.make_subkey;
    for (const std::string& known : subkeys_)
      if (SameName(known, name)) return InsertSubkey(parent, NewKey(known));
    return nullptr;
  }
  // A cursor over the origin's names: place moves past each name returned, and false at the end
  // leaves name untouched.
  bool NextSubkey(std::size_t& place, std::string& name) const override {
    if (place >= subkeys_.size()) return false;
    name = subkeys_[place++];
    return true;
  }
  // Removes the name exactly as spelled and reports whether the origin still has any. After all
  // three are gone it answers false, which the listing test relies on to see subkeys_pending
  // cleared.
  bool Forget(const Key& subkey) override {
    subkeys_.erase(std::remove(subkeys_.begin(), subkeys_.end(), subkey.name), subkeys_.end());
    return !subkeys_.empty();
  }
  bool IsLink() const override { return false; }
  void Changed() override { ++asked_.changed; }

 private:
  // Exact, case-sensitive comparison, unlike SameName.
  static bool Made(const Key& parent, const std::string& name) {
    for (const auto& sub : parent.subkeys)
      if (sub->name == name) return true;
    return false;
  }
  static std::shared_ptr<Key> NewKey(const std::string& name) {
    auto key = std::make_shared<Key>();
    key->name = name;
    return key;
  }

  Asked& asked_;
  std::vector<std::string> subkeys_;
  std::vector<Value> values_;
  bool few_;
};

// number becomes from_origin, the value's place in the origin's list; tests compare it with
// kMadeHere.
Value MadeValue(std::string name, std::uint32_t type, std::vector<std::uint8_t> data, std::size_t number) {
  Value value;
  value.name = std::move(name);
  value.type = type;
  value.data = std::move(data);
  value.from_origin = number;
  return value;
}

// A key as an origin leaves it: nothing made yet.
void Attach(Key& key, Asked& asked, bool few_subkeys) {
  // These spellings differ in case from the subkey names "alpha" and "Beta", so a test can tell
  // which list a spelling came from.
  const std::vector<Value> values = {MadeValue("Alpha", REG_DWORD, {1, 0, 0, 0}, 0),
                                     MadeValue("beta", REG_BINARY, {1, 2, 3, 4, 5, 6, 7}, 1)};
  key.origin = std::make_unique<CountingOrigin>(asked, std::vector<std::string>{"alpha", "Beta", "gamma"}, values,
                                                few_subkeys);
  // With both flags set, key.subkeys and key.values stay empty until something makes them.
  key.subkeys_pending = true;
  key.values_pending = true;
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<Key>>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(key->name);
  return names;
}

std::vector<std::string> Names(const std::vector<Value>& values) {
  std::vector<std::string> names;
  for (const Value& value : values) names.push_back(value.name);
  return names;
}

// Making every subkey of a key with thousands costs more than a run that
// reaches one of them would spend in all; with a few, it saves asking again.
TEST(Tree, FewSubkeysAreAllMadeAtTheFirstLookupAndOfManyOnlyTheOneAskedFor) {
  // With few subkeys, the first lookup makes all three in one MakeAllSubkeys call. With many, it
  // makes only Beta through one MakeSubkey call, and an absent name asks the origin once more.
  const struct {
    bool few;
    int all_at_first;
    int one_at_first;
    std::vector<std::string> made_at_first;
    int one_for_an_absent_name;
  } cases[] = {
      {true, 1, 0, {"alpha", "Beta", "gamma"}, 0},
      {false, 0, 1, {"Beta"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.few ? "few" : "many");
    Asked asked;
    Key key;
    Attach(key, asked, c.few);
    EXPECT_TRUE(HasSubkeys(key));
    // HasSubkeys must answer without making any subkey.
    EXPECT_EQ(asked.make_all_subkeys + asked.make_subkey, 0);

    // Asked in upper case, yet the origin's spelling "Beta" is what the key gets.
    const std::shared_ptr<Key> beta = FindSubkey(key, "BETA");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->name, "Beta");
    EXPECT_EQ(asked.make_all_subkeys, c.all_at_first);
    EXPECT_EQ(asked.make_subkey, c.one_at_first);
    EXPECT_EQ(Names(key.subkeys), c.made_at_first);

    // A second lookup returns the same shared_ptr and does not ask the origin again.
    EXPECT_EQ(FindSubkey(key, "beta"), beta);
    EXPECT_EQ(asked.make_subkey, c.one_at_first);
    EXPECT_EQ(FindSubkey(key, "delta"), nullptr);
    EXPECT_EQ(asked.make_subkey, c.one_at_first + c.one_for_an_absent_name);

    // Two listings cost one MakeAllSubkeys in total. In the many case Beta already exists and
    // still appears once, as the same pointer, which the check that follows confirms.
    EXPECT_EQ(Names(Subkeys(key)), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    EXPECT_EQ(Names(Subkeys(key)), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    EXPECT_EQ(asked.make_all_subkeys, 1);
    EXPECT_FALSE(key.subkeys_pending);
    EXPECT_EQ(FindSubkey(key, "Beta"), beta);
  }
}

// Listed by index, many subkeys are made none: one made here comes at its
// place among the origin's, one made from the origin comes once, a removed
// one is gone, and a listing can go back to any index.
TEST(Tree, ManySubkeysAreListedWithoutBeingMade) {
  Asked asked;
  Key key;
  Attach(key, asked, false);
  AddSubkey(key, "Between");
  // Walks indexes from 0 until SubkeyName returns false.
  const auto listed = [&key] {
    std::vector<std::string> names;
    std::string name;
    for (std::size_t index = 0; SubkeyName(key, index, name); ++index) names.push_back(name);
    return names;
  };
  // "Between", made here, is listed at its place in name order among the origin's names, between
  // "Beta" and "gamma".
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "Beta", "Between", "gamma"}));
  std::size_t longest = 0;
  EXPECT_EQ(CountSubkeys(key, &longest), 4u);
  // 7 is the length of "Between", the longest of the four.
  EXPECT_EQ(longest, 7u);
  std::string name;
  ASSERT_TRUE(SubkeyName(key, 1, name));
  EXPECT_EQ(name, "Beta");
  // Listing, counting and naming by index made no key.
  EXPECT_EQ(asked.make_all_subkeys + asked.make_subkey, 0);

  const std::shared_ptr<Key> beta = FindSubkey(key, "beta");
  // Once Beta is made from the origin, it is listed once, not both as a made key and as an origin
  // name.
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "Beta", "Between", "gamma"}));
  // Removing a key made from the origin calls Forget, so the listing drops it and FindSubkey will
  // not make it again.
  RemoveSubkey(key, *beta);
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "Between", "gamma"}));
  EXPECT_EQ(FindSubkey(key, "beta"), nullptr);
  // Gamma and alpha are each made through MakeSubkey and then removed. When Forget reports the
  // origin empty, subkeys_pending is cleared and only the key made here remains, without
  // MakeAllSubkeys ever running.
  for (const char* made : {"gamma", "alpha"}) RemoveSubkey(key, *FindSubkey(key, made));
  EXPECT_FALSE(key.subkeys_pending);
  EXPECT_EQ(Names(key.subkeys), std::vector<std::string>{"Between"});
  EXPECT_EQ(asked.make_all_subkeys, 0);
}

TEST(Tree, OneValueNeedsNotAllValuesMade) {
  Asked asked;
  Key key;
  Attach(key, asked, true);
  // While values are pending, one read goes through the origin's FindValue and returns its
  // spelling "beta" with its 7 bytes.
  const std::optional<Value> beta = ReadValue(key, "BETA");
  ASSERT_TRUE(beta.has_value());
  EXPECT_EQ(beta->name, "beta");
  EXPECT_EQ(beta->data.size(), 7u);
  EXPECT_EQ(ReadValue(key, "gamma"), std::nullopt);
  EXPECT_EQ(asked.make_values, 0);

  // The first Values call makes all values once; the second reuses them.
  EXPECT_EQ(Names(Values(key)), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(Names(Values(key)), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(asked.make_values, 1);
  const int found_before = asked.find_value;
  EXPECT_NE(ReadValue(key, "alpha"), std::nullopt);
  EXPECT_EQ(asked.find_value, found_before);  // now read from the values made
}

// A value set again is one the origin no longer knows: its lines as read
// must not be written for it.
TEST(Tree, SetValueKeepsTheFirstSpellingAndForgetsTheOrigin) {
  Asked asked;
  Key key;
  Attach(key, asked, true);
  // Each set lists the name given, the value names afterwards and the index of the value written.
  // "ALPHA" replaces Alpha at 0 and keeps the spelling "Alpha". "Gamma" is new and goes to 2. "a"
  // sorts before "Alpha" and goes to 0. "GAMMA" replaces Gamma, now at 3.
  const struct {
    std::string name;
    std::vector<std::string> names_after;
    std::size_t at;
  } sets[] = {
      {"ALPHA", {"Alpha", "beta"}, 0},
      {"Gamma", {"Alpha", "beta", "Gamma"}, 2},
      {"a", {"a", "Alpha", "beta", "Gamma"}, 0},
      {"GAMMA", {"a", "Alpha", "beta", "Gamma"}, 3},
  };
  std::uint8_t byte = 0;
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    // As a value read elsewhere and set here.
    SetValue(key, MadeValue(set.name, REG_BINARY, {++byte}, 1));
    EXPECT_EQ(asked.make_values, 1);
    EXPECT_EQ(Names(key.values), set.names_after);
    const Value& value = key.values[set.at];
    EXPECT_EQ(value.type, REG_BINARY);
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{byte});
    EXPECT_EQ(value.from_origin, kMadeHere);
    // The untouched value keeps its origin number.
    EXPECT_EQ(FindValue(key, "beta")->from_origin, 1u);
  }
}

TEST(Tree, TouchDatesTheKeyMarksTheHiveChangedAndTellsTheOrigin) {
  for (const bool with_origin : {true, false}) {
    SCOPED_TRACE(with_origin ? "with an origin" : "made here");
    Hive tree;
    Asked asked;
    Key& key = *AddSubkey(*tree.root, "K");
    if (with_origin) Attach(key, asked, true);
    // Readings of Now taken before and after the call bound the date Touch gives the key.
    const std::uint64_t before = Now();
    Touch(tree, key);
    const std::uint64_t after = Now();
    EXPECT_TRUE(tree.changed);
    EXPECT_GE(key.modified, before);
    EXPECT_LE(key.modified, after);
    // Only a key with an origin tells it, once per Touch.
    EXPECT_EQ(asked.changed, with_origin ? 1 : 0);
  }
}

}  // namespace
}  // namespace hive
