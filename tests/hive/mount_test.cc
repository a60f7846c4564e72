/*
 * Tests Mount, which directs the registry calls on HKEY_CURRENT_USER to one Hive at a time. The
 * first test mounts a hive with a fault on value "x" and opens K there. It then tries a second
 * mount, which must throw std::logic_error and leave Mount::Current() on the first. Calls through
 * the open handle must land in the first hive and obey only its faults. The second test checks
 * that with nothing mounted, every kind of call on HKEY_CURRENT_USER gives ERROR_INVALID_HANDLE.
 */
#include "hive/mount.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hive/faults.h"
#include "hive/tree.h"
#include "hive/winreg.h"

namespace hive {
namespace {

using korvane::testing::Faults;

// Gathers the names in the order Subkeys yields them, so a whole listing can be compared with one
// vector.
std::vector<std::string> SubkeyNames(const Key& key) {
  std::vector<std::string> names;
  for (const auto& sub : Subkeys(key)) names.push_back(sub->name);
  return names;
}

// Only the result code is kept; a handle is closed only when the call succeeded, since a failed
// one gives none to close.
LONG CreateAndClose(HKEY base, const char* path) {
  HKEY key = nullptr;
  const LONG result =
      RegCreateKeyExA(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

LONG SetDword(HKEY key, const char* name) {
  // The DWORD 1 in little-endian byte order, as REG_DWORD data.
  const BYTE one[] = {1, 0, 0, 0};
  return RegSetValueExA(key, name, 0, REG_DWORD, one, sizeof one);
}

// Registries come one after the other: a second mount while one is active
// is refused and leaves the first in place, faults included.
TEST(Mount, ASecondMountIsRefusedAndTheNextOneAfterwardsActsOnItsOwnHive) {
  // A mount left over from another test would make the Mount below throw, so nothing may be
  // mounted on entry.
  ASSERT_EQ(Mount::Current(), nullptr);
  Hive first;
  Hive second;
  // Writes that went to the wrong hive would show up under this K, which the checks after the
  // first scope expect to stay empty.
  AddSubkey(*second.root, "K");
  {
    Faults first_faults;
    first_faults.FailValue("x");
    const Mount mount(first, &first_faults);
    EXPECT_EQ(Mount::Current(), &mount);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The create above made K in the empty first hive and marked it changed; resetting here means
    // the check after the scope proves that the value and subkey writes marked it.
    first.changed = false;
    Faults second_faults;
    second_faults.FailValue("v");
    // A temporary Mount of the second hive must throw without displacing the active one.
    EXPECT_THROW(Mount(second, &second_faults), std::logic_error);
    EXPECT_EQ(Mount::Current(), &mount);

    // Only the refused mount's faults name "v", so success shows they were never installed.
    EXPECT_EQ(SetDword(key, "v"), ERROR_SUCCESS);
    // The first mount's faults name "x", so the set is refused and nothing is stored, as FindValue
    // confirms after the scope.
    EXPECT_EQ(SetDword(key, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateAndClose(key, "Sub"), ERROR_SUCCESS);
    DWORD subkeys = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    RegCloseKey(key);
  }
  // Destroying the mount at the end of its scope clears Current.
  EXPECT_EQ(Mount::Current(), nullptr);
  const Key& own = *FindSubkey(*first.root, "K");
  EXPECT_NE(FindValue(own, "v"), nullptr);
  EXPECT_EQ(FindValue(own, "x"), nullptr);
  EXPECT_EQ(Values(own).size(), 1u);
  EXPECT_EQ(SubkeyNames(own), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(first.changed);
  const Key& untouched = *FindSubkey(*second.root, "K");
  EXPECT_TRUE(Values(untouched).empty());
  EXPECT_FALSE(HasSubkeys(untouched));
  // The refused mount wrote nothing to the second hive, and its flag stayed false.
  EXPECT_FALSE(second.changed);

  {
    // Mounted with no faults, so every call here succeeds.
    const Mount mount(second);
    EXPECT_EQ(Mount::Current(), &mount);
    EXPECT_EQ(CreateAndClose(HKEY_CURRENT_USER, "Second"), ERROR_SUCCESS);
  }
  EXPECT_EQ(Mount::Current(), nullptr);
  EXPECT_EQ(SubkeyNames(*first.root), std::vector<std::string>{"K"});
  EXPECT_EQ(SubkeyNames(*second.root), (std::vector<std::string>{"K", "Second"}));
}

TEST(Mount, WithNothingMountedTheCurrentUserIsNoHandle) {
  ASSERT_EQ(Mount::Current(), nullptr);
  HKEY key = nullptr;
  BYTE data[8] = {};
  DWORD size = sizeof data;
  char name[8] = {};
  DWORD name_size = sizeof name;
  const HKEY user = HKEY_CURRENT_USER;
  const struct {
    const char* what;
    std::function<LONG()> call;
  } calls[] = {
      {"open", [&] { return RegOpenKeyExA(user, "K", 0, KEY_READ, &key); }},
      {"create", [&] { return RegCreateKeyExA(user, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr); }},
      {"query value", [&] { return RegQueryValueExA(user, "v", nullptr, nullptr, data, &size); }},
      {"set value", [&] { return RegSetValueExA(user, "v", 0, REG_BINARY, data, 1); }},
      {"query key", [&] {
         return RegQueryInfoKeyA(user, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
       }},
      {"list", [&] { return RegEnumKeyExA(user, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr); }},
      {"delete", [&] { return RegDeleteKeyA(user, "K"); }},
  };
  // Each call's label is printed if its code differs.
  for (const auto& c : calls) EXPECT_EQ(c.call(), ERROR_INVALID_HANDLE) << c.what;
  // Neither the open nor the create wrote a handle out.
  EXPECT_EQ(key, nullptr);
}

}  // namespace
}  // namespace hive
