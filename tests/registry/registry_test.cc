#include "registry/registry.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "test_registry.h"

namespace korvane {
namespace {

using testing::TestRegistry;

class RegistryObject : public ::testing::Test {
 protected:
  TestRegistry store;
  TRegistry reg;
};

TEST_F(RegistryObject, AbsolutePathsStartAtTheRootWhateverKeyIsCurrent) {
  store.Create("A\\B");
  store.Create("B");
  ASSERT_TRUE(reg.OpenKey("\\A\\", false));
  ASSERT_TRUE(reg.OpenKey("\\B", false));  // not A\B
  reg.WriteInteger("Here", 1);
  EXPECT_NE(store.Get("B", "Here"), nullptr);
  EXPECT_EQ(store.Get("A\\B", "Here"), nullptr);
}

TEST_F(RegistryObject, RelativePathsStartAtTheCurrentKey) {
  store.Create("A\\B");
  store.Create("B");
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  ASSERT_TRUE(reg.OpenKey("B\\", false));
  reg.WriteInteger("Here", 1);
  EXPECT_NE(store.Get("A\\B", "Here"), nullptr);
}

TEST_F(RegistryObject, KeyTestsTellAbsentFromRefused) {
  store.Create("Open");
  store.Refuse("Refused", hive::Fault::kFullAccess);
  EXPECT_TRUE(reg.KeyExists("\\Open\\"));
  EXPECT_FALSE(reg.KeyExists("\\Refused\\"));
  EXPECT_FALSE(reg.KeyExists("\\Missing\\"));
  EXPECT_FALSE(reg.KeyAbsent("\\Open\\"));
  EXPECT_FALSE(reg.KeyAbsent("\\Refused\\"));
  EXPECT_TRUE(reg.KeyAbsent("\\Missing\\"));
  EXPECT_TRUE(reg.KeyExists("\\open\\"));  // names ignore case
}

TEST_F(RegistryObject, FailedOpenLeavesThePreviousKeyCurrent) {
  store.Create("First");
  store.Refuse("Refused", hive::Fault::kFullAccess);
  ASSERT_TRUE(reg.OpenKey("\\First\\", false));
  EXPECT_FALSE(reg.OpenKey("\\Missing\\", false));
  EXPECT_FALSE(reg.OpenKey("\\Refused\\", false));
  EXPECT_FALSE(reg.OpenKey("\\Refused\\", true));
  reg.WriteInteger("Still", 1);
  EXPECT_NE(store.Get("First", "Still"), nullptr);
  EXPECT_FALSE(store.Exists("Missing"));
}

TEST_F(RegistryObject, OpenWithCreateMakesMissingKeysAndKeepsExistingOnes) {
  store.SetDword("Old", "Kept", 7);
  ASSERT_TRUE(reg.OpenKey("\\New\\Deep\\", true));
  EXPECT_TRUE(store.Exists("New\\Deep"));
  ASSERT_TRUE(reg.OpenKey("\\Old\\", true));
  EXPECT_EQ(reg.ReadInteger("Kept"), 7);
}

TEST_F(RegistryObject, DeleteRemovesTheWholeTreeAndKeepsTheCurrentKey) {
  store.SetDword("Keep", "V", 1);
  store.Create("T\\Slot\\A\\A1");
  store.Create("T\\Slot\\A\\A2");
  store.Create("T\\Slot\\B");
  store.Create("T\\Sibling");
  ASSERT_TRUE(reg.OpenKey("\\Keep", false));
  EXPECT_TRUE(reg.DeleteKey("\\T\\Slot"));
  EXPECT_FALSE(store.Exists("T\\Slot"));
  EXPECT_TRUE(store.Exists("T\\Sibling"));
  EXPECT_EQ(reg.ReadInteger("V"), 1);
  EXPECT_FALSE(reg.DeleteKey("\\T\\Slot"));  // gone already
}

// Windows keeps a tree to 512 levels, Wine to any depth: a removal that
// took a call per level would run out of stack long before this one's end.
TEST_F(RegistryObject, DeleteRemovesAChainFarDeeperThanCallsCouldGo) {
  constexpr int kLevels = 200000;
  store.Create("T\\Sibling");
  hive::Key* level = &store.Create("T\\Slot");
  for (int i = 0; i < kLevels; ++i) level = hive::AddSubkey(*level, "k").get();
  EXPECT_TRUE(reg.DeleteKey("\\T\\Slot"));
  EXPECT_FALSE(store.Exists("T\\Slot"));
  EXPECT_EQ(store.Subkeys("T"), std::vector<std::string>{"Sibling"});
}

TEST_F(RegistryObject, DeleteRemovesWhatItCanAndAnswersFalseWhenASubkeyStays) {
  store.Create("T\\Slot\\A");
  store.Refuse("T\\Slot\\Stuck", hive::Fault::kDelete);
  store.Create("T\\Slot\\Z");
  EXPECT_FALSE(reg.DeleteKey("\\T\\Slot"));
  EXPECT_EQ(store.Subkeys("T\\Slot"), std::vector<std::string>{"Stuck"});
}

// A key that does not open, here because another program made it just
// after the open looked, may still go: its removal is tried all the same,
// whether it is the key named or one below it.
TEST_F(RegistryObject, DeleteTriesKeysThatDoNotOpen) {
  for (const char* unopened : {"T\\Slot", "T\\Deep\\A"}) store.Refuse(unopened, hive::Fault::kMadeMeanwhile);
  for (const char* path : {"\\T\\Slot", "\\T\\Deep"}) {
    EXPECT_TRUE(reg.DeleteKey(path)) << path;
    EXPECT_FALSE(store.Exists(path + 1)) << path;
  }
}

TEST_F(RegistryObject, DeleteOfTheCurrentKeyLeavesAHandleThatNoLongerWorks) {
  store.SetDword("T\\Slot", "V", 1);
  ASSERT_TRUE(reg.OpenKey("\\T\\Slot\\", false));
  EXPECT_TRUE(reg.DeleteKey("\\T\\Slot"));
  EXPECT_FALSE(reg.ValueExists("V"));
  EXPECT_THROW(reg.WriteInteger("V", 2), ERegistryException);
  EXPECT_FALSE(store.Exists("T\\Slot"));
}

// Opens that share all but their last part reuse the walk to that part;
// a key deleted and made again under the same path must be found anew.
TEST_F(RegistryObject, OpensFollowKeysDeletedAndMadeAgainUnderTheSamePath) {
  store.SetDword("T\\Tools\\1", "V", 1);
  store.Create("T\\Tools\\2");
  ASSERT_TRUE(reg.KeyExists("\\T\\Tools\\1\\"));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  ASSERT_TRUE(reg.DeleteKey("Tools"));  // relative: the walk to Tools is not retaken
  EXPECT_FALSE(reg.KeyExists("\\T\\Tools\\2\\"));

  store.SetDword("T\\Tools\\2", "New", 2);
  ASSERT_TRUE(reg.OpenKey("\\T\\Tools\\2\\", false));
  EXPECT_TRUE(reg.ValueExists("New"));
  EXPECT_FALSE(reg.KeyExists("\\T\\Tools\\1\\"));
  EXPECT_TRUE(reg.KeyExists("\\T\\TOOLS\\2"));
  // The same text relative to another key leads elsewhere.
  store.Create("T\\T\\Tools\\2");
  ASSERT_TRUE(reg.KeyExists("\\T\\Tools\\2"));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  ASSERT_TRUE(reg.OpenKey("T\\Tools\\2", false));
  reg.WriteInteger("Here", 1);
  EXPECT_NE(store.Get("T\\T\\Tools\\2", "Here"), nullptr);
  EXPECT_EQ(store.Get("T\\Tools\\2", "Here"), nullptr);
}

TEST_F(RegistryObject, MalformedPathsOpenNothing) {
  store.Create("A\\B");
  for (const char* path : {"\\A\\\\B", "\\A\\B\\\\", "\\\\A\\B"}) {
    EXPECT_TRUE(reg.KeyExists("\\A\\B"));  // primes the walk to A
    EXPECT_FALSE(reg.KeyExists(path)) << path;
  }
}

// Names in the registry's order, whatever their length: "Éé..." is longer
// in bytes than the longest name the key reports in characters.
TEST_F(RegistryObject, SubkeyNamesListsEveryNameAndKeepsTheCurrentKey) {
  store.SetDword("Keep", "V", 1);
  for (const char* name : {"abcdefg", "B", "\xC3\x89\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "10000"})
    store.Create(std::string("T\\") + name);
  store.Create("T\\B\\Below");
  ASSERT_TRUE(reg.OpenKey("\\Keep", false));
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(reg.SubkeyNames("\\T\\", names));
  EXPECT_EQ(names, store.Subkeys("T"));
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(reg.ReadInteger("V"), 1);

  store.Create("Empty");
  EXPECT_TRUE(reg.SubkeyNames("\\Empty", names));
  EXPECT_TRUE(names.empty());
}

// Another program's installer can write the tools key while it is listed,
// and an index then walks past a subkey that moved. A listing that a write
// overtook is made again; one overtaken every time fails, with no names,
// and the sweep then probes every number instead.
TEST_F(RegistryObject, SubkeyNamesListsAgainAKeyWrittenWhileListed) {
  for (const char* name : {"10000", "10001", "10002"}) store.Create(std::string("T\\") + name);
  store.Refuse("T", hive::Fault::kWrittenWhileListed, 1);
  std::vector<std::string> names;
  EXPECT_TRUE(reg.SubkeyNames("\\T", names));
  EXPECT_EQ(names, (std::vector<std::string>{"10000", "10001", "10002"}));

  store.Refuse("T", hive::Fault::kWrittenWhileListed);
  EXPECT_FALSE(reg.SubkeyNames("\\T", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryObject, SubkeyNamesFailsOnAKeyThatDoesNotOpen) {
  store.Create("Refused\\A");
  store.Refuse("Refused", hive::Fault::kFullAccess);
  for (const char* path : {"\\Refused", "\\Missing"}) {
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(reg.SubkeyNames(path, names)) << path;
    EXPECT_TRUE(names.empty()) << path;
  }
}

struct IntegerCase {
  const char* what;
  std::uint32_t type;
  std::vector<std::uint8_t> data;  // as stored; string types as UTF-16LE
  std::string failure;             // empty: reads as `value`
  std::int32_t value;
};

std::vector<std::uint8_t> Utf16(const std::string& ascii_with_nul) {
  std::vector<std::uint8_t> out;
  for (char c : ascii_with_nul) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  return out;
}

TEST_F(RegistryObject, ReadIntegerTakesOnlyDwordsThatFitFourBytes) {
  const std::string get = "Failed to get data for 'OrlindeKey'";
  const std::string type = "Invalid data type for 'OrlindeKey'";
  const IntegerCase cases[] = {
      {"dword", 4, {5, 0, 0, 0}, "", 5},
      {"negative dword", 4, {0xFE, 0xFF, 0xFF, 0xFF}, "", -2},
      {"short dword reads zero-extended", 4, {0x34, 0x12}, "", 0x1234},
      {"text 5", 1, Utf16(std::string("5\0", 2)), type, 0},
      {"text of three", 1, Utf16(std::string("123\0", 4)), type, 0},
      {"text of four", 1, Utf16(std::string("1234\0", 5)), get, 0},
      {"text 12345", 1, Utf16(std::string("12345\0", 6)), get, 0},
      {"binary of four", 3, {5, 0, 0, 0}, type, 0},
      {"binary of five", 3, {5, 0, 0, 0, 0}, get, 0},
      {"qword", 11, {5, 0, 0, 0, 0, 0, 0, 0}, get, 0},
      {"big-endian dword", 5, {0, 0, 0, 5}, type, 0},
  };
  for (const auto& c : cases) {
    store.SetRaw("K", "OrlindeKey", c.type, c.data);
    ASSERT_TRUE(reg.OpenKey("\\K\\", false));
    if (c.failure.empty()) {
      EXPECT_EQ(reg.ReadInteger("OrlindeKey"), c.value) << c.what;
      continue;
    }
    try {
      reg.ReadInteger("OrlindeKey");
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.failure) << c.what;
    }
  }
}

TEST_F(RegistryObject, ReadOfAMissingValueFails) {
  store.Create("K");
  ASSERT_TRUE(reg.OpenKey("\\K\\", false));
  EXPECT_FALSE(reg.ValueExists("OrlindeKey"));
  EXPECT_THROW(reg.ReadInteger("OrlindeKey"), ERegistryException);
}

TEST_F(RegistryObject, WritesStoreTextWithItsNulAndDwordsLittleEndian) {
  ASSERT_TRUE(reg.OpenKey("\\K\\", true));
  reg.WriteString("Title", "Korvane 5.0");
  reg.WriteString("Empty", "");
  reg.WriteInteger("Marker", 0x01020304);
  EXPECT_EQ(store.Get("K", "Title")->type, 1u);
  EXPECT_EQ(store.Get("K", "Title")->data, Utf16(std::string("Korvane 5.0\0", 12)));
  EXPECT_EQ(store.Get("K", "Empty")->data, Utf16(std::string("\0", 1)));
  EXPECT_EQ(store.Get("K", "Marker")->type, 4u);
  EXPECT_EQ(store.Get("K", "Marker")->data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

TEST_F(RegistryObject, FailedWriteRaisesWithTheValueName) {
  store.FailValue("LOCATION");
  ASSERT_TRUE(reg.OpenKey("\\K\\", true));
  try {
    reg.WriteString("Location", "x");
    ADD_FAILURE() << "no failure";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Location'");
  }
}

}  // namespace
}  // namespace korvane
