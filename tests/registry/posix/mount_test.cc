/*
 * Tests that a Mount makes its hive the target of the registry calls made through
 * HKEY_CURRENT_USER, and that destroying it puts the previous mount back. With nothing mounted,
 * every call through HKEY_CURRENT_USER fails with ERROR_INVALID_HANDLE. A handle opened under one
 * mount keeps acting on that hive and its Faults while a later mount is current. Tests assume no
 * mount is left over from an earlier test, since Mount::Current() is checked against nullptr
 * first.
 */
#include "registry/posix/mount.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/posix/faults.h"
#include "registry/posix/tree.h"
#include "registry/posix/winreg.h"

namespace hive {
namespace {

// Names come back in the order Subkeys yields them, so comparisons against a vector also check
// that order.
std::vector<std::string> SubkeyNames(const Key& key) {
  std::vector<std::string> names;
  for (const auto& sub : Subkeys(key)) names.push_back(sub->name);
  return names;
}

// Creates with full access and closes the handle at once, returning the create's result so a test
// can compare error codes rather than keep handles.
LONG CreateAndClose(HKEY base, const char* path) {
  HKEY key = nullptr;
  const LONG result =
      RegCreateKeyExA(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

// The four bytes are 1 in little-endian order, so the value reads back as the DWORD 1.
LONG SetDword(HKEY key, const char* name) {
  const BYTE one[] = {1, 0, 0, 0};
  return RegSetValueExA(key, name, 0, REG_DWORD, one, sizeof one);
}

TEST(Mount, NestedMountsPutBackTheOneBefore) {
  ASSERT_EQ(Mount::Current(), nullptr);
  Hive outer_hive;
  Hive inner_hive;
  {
    const Mount outer(outer_hive);
    EXPECT_EQ(Mount::Current(), &outer);
    {
      const Mount inner(inner_hive);
      EXPECT_EQ(Mount::Current(), &inner);
      // This is created while inner is current, so it lands in inner_hive; once inner goes out of
      // scope, outer is current again and "Outer" below lands in outer_hive.
      EXPECT_EQ(CreateAndClose(HKEY_CURRENT_USER, "Inner"), ERROR_SUCCESS);
    }
    EXPECT_EQ(Mount::Current(), &outer);
    EXPECT_EQ(CreateAndClose(HKEY_CURRENT_USER, "Outer"), ERROR_SUCCESS);
  }
  EXPECT_EQ(Mount::Current(), nullptr);
  EXPECT_EQ(SubkeyNames(*outer_hive.root), std::vector<std::string>{"Outer"});
  EXPECT_EQ(SubkeyNames(*inner_hive.root), std::vector<std::string>{"Inner"});
}

TEST(Mount, WithNothingMountedTheCurrentUserIsNoHandle) {
  ASSERT_EQ(Mount::Current(), nullptr);
  HKEY key = nullptr;
  BYTE data[8] = {};
  DWORD size = sizeof data;
  char name[8] = {};
  DWORD name_size = sizeof name;
  const HKEY user = HKEY_CURRENT_USER;
  // Each call carries a label for the failure message and captures by reference, so an open or
  // create that wrongly succeeded would leave its handle in key.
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
  for (const auto& c : calls) EXPECT_EQ(c.call(), ERROR_INVALID_HANDLE) << c.what;
  // No failing open or create wrote a handle through its out-parameter.
  EXPECT_EQ(key, nullptr);
}

// A handle belongs to the hive it was opened on, faults included, however
// many hives are mounted after it.
TEST(Mount, HandleActsOnItsOwnHiveWhileAnotherIsMounted) {
  Hive first;
  Faults first_faults;
  first_faults.FailValue("x");
  const Mount outer(first, &first_faults);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Reset after the create, so the check at the end shows that the writes made while second was
  // mounted marked first as changed.
  first.changed = false;
  {
    Hive second;
    AddSubkey(*second.root, "K");
    Faults second_faults;
    second_faults.FailValue("v");
    const Mount inner(second, &second_faults);

    // "v" fails only in second_faults, but key was opened on first, so first's faults apply and
    // this write succeeds; "x" is failed by first_faults and is refused.
    EXPECT_EQ(SetDword(key, "v"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateAndClose(key, "Sub"), ERROR_SUCCESS);
    DWORD subkeys = 0;
    DWORD values = 0;
    // The counts come from first's K, which now holds Sub and v; the refused x was never added.
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(values, 1u);
    HKEY sub = nullptr;
    // HKEY_CURRENT_USER resolves through the current mount, second, whose K has no Sub, so this
    // open fails even though first's K\Sub exists.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K\\Sub", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);

    // second's own K was never reached through key: no values, no subkeys, and its hive is not
    // marked changed.
    const Key& untouched = *FindSubkey(*second.root, "K");
    EXPECT_TRUE(Values(untouched).empty());
    EXPECT_FALSE(HasSubkeys(untouched));
    EXPECT_FALSE(second.changed);
  }
  const Key& own = *FindSubkey(*first.root, "K");
  EXPECT_NE(FindValue(own, "v"), nullptr);
  EXPECT_EQ(FindValue(own, "x"), nullptr);
  EXPECT_EQ(SubkeyNames(own), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(first.changed);
  RegCloseKey(key);
}

}  // namespace
}  // namespace hive
