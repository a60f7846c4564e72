/*
 * Tests the registry calls declared in winreg.h against the tree of a TestRegistry. It covers the
 * enumeration results for a short buffer and for the end of the list, and checks that each
 * injected fault refuses exactly the calls it names with the expected code. It also checks that
 * names which are not valid UTF-8 are neither found nor made, and that an open still follows the
 * tree as it is now, whatever was opened before. Each helper wraps one call, returns only its code
 * and closes any key it opened, so no handle outlives a case. The fault and name tests build a
 * fresh store for every pairing of case and call.
 */
#include "hive/winreg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "hive/fault_hook.h"
#include "test_registry.h"

namespace hive {
namespace {

using korvane::testing::TestRegistry;

// Not among the codes the registry class handles, so winreg.h leaves it out.
constexpr LONG kNoUnicodeTranslation = 1113;

// The key is closed only after a successful open, the only kind that hands one back.
LONG OpenAndClose(HKEY base, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExA(base, path.c_str(), 0, access, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

LONG CreateAndClose(HKEY base, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  const LONG result =
      RegCreateKeyExA(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

LONG SetDword(HKEY key, const std::string& name) {
  const BYTE one[] = {1, 0, 0, 0};
  return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, one, sizeof one);
}

// Sixteen bytes hold a DWORD; the type is not asked for.
LONG QueryValue(HKEY key, const std::string& name) {
  BYTE data[16];
  DWORD size = sizeof data;
  return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, data, &size);
}

// The subkey count is asked for only so the call has an output; only the code matters.
LONG QueryInfo(HKEY key) {
  DWORD subkeys = 0;
  return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
}

// Asks only for index 0, so a key with no subkeys gives ERROR_NO_MORE_ITEMS.
LONG ListFirst(HKEY key) {
  char name[64];
  DWORD size = sizeof name;
  return RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
}

// The documented results that a caller's listing loop depends on.
TEST(StandInEnumKey, GivesMoreDataForASmallBufferAndNoMoreItemsAtTheEnd) {
  TestRegistry store;
  store.Create("T\\abcde");
  store.Create("T\\\xC3\xA9");  // two bytes, one character
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "T", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD count = 0;
  DWORD longest = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 2u);
  // 5 is "abcde"; the other name is shorter whether counted in bytes or in characters.
  EXPECT_EQ(longest, 5u);

  // room is the buffer size passed in, and size_after is what size holds after the call.
  struct Case {
    DWORD index;
    DWORD room;
    LONG result;
    DWORD size_after;
    std::string name;
  };
  // A name fits only if room exceeds its byte length by one, for the NUL: "abcde" needs 6, the
  // two-byte name 3. On success size is the length without the NUL; past the end, 64 is left as it
  // was.
  const Case cases[] = {
      {0, 5, ERROR_MORE_DATA, 5, ""},  // no room for the NUL
      {0, 6, ERROR_SUCCESS, 5, "abcde"},
      {1, 2, ERROR_MORE_DATA, 2, ""},
      {1, 3, ERROR_SUCCESS, 2, "\xC3\xA9"},
      {2, 64, ERROR_NO_MORE_ITEMS, 64, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // Filling with 'x' means the check on success proves a NUL was written right after the name.
    std::memset(buffer, 'x', sizeof buffer);
    DWORD size = c.room;
    EXPECT_EQ(RegEnumKeyExA(key, c.index, buffer, &size, nullptr, nullptr, nullptr, nullptr),
              c.result)
        << c.index << "/" << c.room;
    EXPECT_EQ(size, c.size_after) << c.index << "/" << c.room;
    if (c.result == ERROR_SUCCESS) {
      // size + 1 bytes take in the NUL.
      EXPECT_EQ(std::string(buffer, size + 1), c.name + '\0');
    }
  }
  RegCloseKey(key);
}

// Each fault stands for a right or policy of the real registry, and must
// refuse just what that would: a fault refusing more would hide a caller's
// failure path behind another one.
TEST(StandInFaults, EachFaultRefusesExactlyTheCallsItNames) {
  struct Call {
    std::string what;
    std::function<LONG(HKEY t)> run;  // `t`: key T, opened with all rights before the fault was set
    LONG result;                       // without a fault
  };
  const Call calls[] = {
      {"open for writing", [](HKEY) { return OpenAndClose(HKEY_CURRENT_USER, "T", KEY_ALL_ACCESS); }, ERROR_SUCCESS},
      {"open for reading", [](HKEY) { return OpenAndClose(HKEY_CURRENT_USER, "T", KEY_READ); }, ERROR_SUCCESS},
      {"create again for writing", [](HKEY) { return CreateAndClose(HKEY_CURRENT_USER, "T", KEY_ALL_ACCESS); },
       ERROR_SUCCESS},
      {"create again for reading", [](HKEY) { return CreateAndClose(HKEY_CURRENT_USER, "T", KEY_READ); },
       ERROR_SUCCESS},
      {"create a subkey", [](HKEY t) { return CreateAndClose(t, "New", KEY_ALL_ACCESS); }, ERROR_SUCCESS},
      {"set v", [](HKEY t) { return SetDword(t, "v"); }, ERROR_SUCCESS},
      {"set w", [](HKEY t) { return SetDword(t, "w"); }, ERROR_SUCCESS},
      {"query v", [](HKEY t) { return QueryValue(t, "v"); }, ERROR_SUCCESS},
      {"query the key", [](HKEY t) { return QueryInfo(t); }, ERROR_SUCCESS},
      {"list subkeys", [](HKEY t) { return ListFirst(t); }, ERROR_NO_MORE_ITEMS},
      {"delete", [](HKEY) { return RegDeleteKeyA(HKEY_CURRENT_USER, "T"); }, ERROR_SUCCESS},
  };
  // The refusal code defaults to ERROR_ACCESS_DENIED; only "made meanwhile" makes its opens fail
  // with ERROR_FILE_NOT_FOUND.
  struct Case {
    std::string fault;
    std::function<void(TestRegistry&)> inject;
    std::set<std::string> refused;
    LONG refusal = ERROR_ACCESS_DENIED;
  };
  const Case cases[] = {
      {"none", [](TestRegistry&) {}, {}},
      {"full access", [](TestRegistry& store) { store.Refuse("T", Fault::kFullAccess); },
       {"open for writing", "create again for writing", "delete"}},
      {"delete", [](TestRegistry& store) { store.Refuse("T", Fault::kDelete); }, {"delete"}},
      {"new subkeys", [](TestRegistry& store) { store.Refuse("T", Fault::kNewSubkeys); }, {"create a subkey"}},
      {"listing", [](TestRegistry& store) { store.Refuse("T", Fault::kListing); }, {"query the key", "list subkeys"}},
      {"value V", [](TestRegistry& store) { store.FailValue("V"); }, {"set v"}},
      {"made meanwhile", [](TestRegistry& store) { store.Refuse("T", Fault::kMadeMeanwhile); },
       {"open for writing", "open for reading"}, ERROR_FILE_NOT_FOUND},
  };
  std::set<std::string> known;
  for (const Call& call : calls) known.insert(call.what);
  for (const Case& c : cases) {
    // Each refused label must name a listed call, so a misspelled entry cannot quietly expect
    // nothing.
    for (const std::string& refused : c.refused) EXPECT_EQ(known.count(refused), 1u) << refused;
    for (const Call& call : calls) {
      SCOPED_TRACE("fault " + c.fault + ", " + call.what);
      TestRegistry store;
      // v exists so that "query v" succeeds without a fault.
      store.SetDword("T", "v", 1);
      HKEY t = nullptr;
      // T is opened before the fault is injected, so calls through t show what a fault does to a
      // handle already held with all rights; "full access" refuses none of them.
      ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "T", 0, KEY_ALL_ACCESS, &t), ERROR_SUCCESS);
      c.inject(store);
      // Every call the case does not name must give its plain result, so a fault that refuses too
      // much fails here.
      EXPECT_EQ(call.run(t), c.refused.count(call.what) ? c.refusal : call.result);
      RegCloseKey(t);
    }
  }
}

// Names are UTF-8 in the tree and UTF-16 in a saved registry; a name that is
// not UTF-8 can match nothing there and could not be saved as itself.
TEST(StandInNames, NamesThatAreNotUtf8AreNeverFoundAndNeverMade) {
  // None of these is valid UTF-8.
  const std::string bad_names[] = {
      "\xff", "caf\xe9", "\xc3", "\xc3\\x", "\xed\xa0\x80" /* a surrogate */, "\xc0\xaf" /* '/', overlong */,
  };
  struct Call {
    std::string what;
    std::function<LONG(HKEY t, const std::string& name)> run;  // `t`: key T
    LONG result;
  };
  // Lookups give ERROR_FILE_NOT_FOUND; calls that would make a key or value give
  // kNoUnicodeTranslation.
  const Call calls[] = {
      {"open", [](HKEY, const std::string& name) { return OpenAndClose(HKEY_CURRENT_USER, "T\\" + name, KEY_READ); },
       ERROR_FILE_NOT_FOUND},
      {"query", [](HKEY t, const std::string& name) { return QueryValue(t, name); }, ERROR_FILE_NOT_FOUND},
      {"delete", [](HKEY, const std::string& name) { return RegDeleteKeyA(HKEY_CURRENT_USER, ("T\\" + name).c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"create",
       [](HKEY, const std::string& name) {
         // The bad name sits mid-path, so the refusal must come before New is made; T is checked
         // afterwards to have no subkeys.
         return CreateAndClose(HKEY_CURRENT_USER, "T\\New\\" + name + "\\Below", KEY_ALL_ACCESS);
       },
       kNoUnicodeTranslation},
      {"set", [](HKEY t, const std::string& name) { return SetDword(t, name); }, kNoUnicodeTranslation},
      {"set as text",
       [](HKEY t, const std::string& text) {
         // Here the bad name is REG_SZ data rather than a value name, passed without a NUL, and it
         // is refused the same way.
         return RegSetValueExA(t, "text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                               static_cast<DWORD>(text.size()));
       },
       kNoUnicodeTranslation},
  };
  for (const std::string& name : bad_names) {
    for (const Call& call : calls) {
      SCOPED_TRACE(call.what + " " + ::testing::PrintToString(name));
      TestRegistry store;
      store.SetDword("T", "v", 1);
      HKEY t = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "T", 0, KEY_ALL_ACCESS, &t), ERROR_SUCCESS);
      EXPECT_EQ(call.run(t, name), call.result);
      RegCloseKey(t);
      // A refused call leaves the hive unchanged, T without subkeys and no "text" value.
      EXPECT_FALSE(store.Hive().changed);
      EXPECT_TRUE(store.Subkeys("T").empty());
      EXPECT_EQ(store.Get("T", "text"), nullptr);
    }
  }
}

// An open walks only the part of a path that differs from the last open's;
// what it skips must still be where that path leads now.
TEST(StandInOpen, PathsLeadWhereTheyDoNowWhateverWasOpenedBefore) {
  TestRegistry store;
  // The same relative path P\Q exists under the root and under Other, leading to different keys.
  store.Create("P\\Q\\x");
  store.Create("Other\\P\\Q\\y");
  HKEY other = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Other", 0, KEY_READ, &other), ERROR_SUCCESS);
  struct Step {
    std::function<void()> before;
    HKEY base;
    std::string path;
    LONG result;
  };
  const auto nothing = [] {};
  const auto remade = [] {
    // x is deleted before Q, and P\Q is then made again through z, so the P\Q that the earlier
    // opens walked is gone and a new key takes its place.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "P\\Q\\x"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "P\\Q"), ERROR_SUCCESS);
    ASSERT_EQ(CreateAndClose(HKEY_CURRENT_USER, "P\\Q\\z", KEY_ALL_ACCESS), ERROR_SUCCESS);
  };
  const Step steps[] = {
      {nothing, HKEY_CURRENT_USER, "P\\Q\\x", ERROR_SUCCESS},
      {nothing, other, "P\\Q\\y", ERROR_SUCCESS},  // the same path from another key
      {nothing, HKEY_CURRENT_USER, "P\\Q\\y", ERROR_FILE_NOT_FOUND},
      {nothing, HKEY_CURRENT_USER, "P\\Q\\x", ERROR_SUCCESS},
      {remade, HKEY_CURRENT_USER, "P\\Q\\z", ERROR_SUCCESS},  // P\Q deleted and made again
      {nothing, HKEY_CURRENT_USER, "P\\Q\\x", ERROR_FILE_NOT_FOUND},
  };
  int number = 0;
  for (const Step& step : steps) {
    // The step number names the failing step.
    SCOPED_TRACE(++number);
    step.before();
    EXPECT_EQ(OpenAndClose(step.base, step.path, KEY_READ), step.result) << step.path;
  }
  RegCloseKey(other);
}

}  // namespace
}  // namespace hive
