// Texts outside the ANSI code page: what a user gives on a UTF-16 command
// line reaches the registry whole, keys are reached by their true names,
// and the report keeps to the code page. Wine runs with code page 1252 here.
#include <string>

#include "harness.h"

namespace e2e {
namespace {

class Unicode : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Under a UTF-8 code page nothing is lost on the way, and these tests
    // would show nothing.
    ASSERT_EQ(1252u, GetACP()) << "run Wine with a Western European locale";
  }
};

std::wstring WideSlot(const std::string& release, const std::string& slot) {
  return Wide(Slot(release, slot));
}

TEST_F(Unicode, FolderAndVersionArriveWholeInTheEntry) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* version;
  };
  const Case cases[] = {
      {L"C:\\Users\\\u0141ukasz\\Korvane", L"5.0"},                              // Polish
      {L"C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\Korvane", L"5.0"},  // Cyrillic
      {L"C:\\\u7528\u6237\\\u5f20\u4f1f\\Korvane", L"5.0"},                      // CJK
      {L"C:\\Users\\\U0001F600\\Korvane", L"5.0 \U0001D4D0"},                    // beyond the BMP
      {L"C:\\Apps\\Korvane", L"5.0 \u0420\u0435\u043b\u0438\u0437"},
      {L"C:\\Caf\u00e9", L"5.0 \u00e9t\u00e9"},  // within the code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.folder)));
    ClearMapInfo();
    WriteTree(Tree{{{Tools("1000"), {}}, {Tools("1500"), {}}}});

    const Outcome outcome = RunToolWide(std::wstring(L"korvane-register.exe \"") + c.folder +
                                        L"\" \"" + c.version + L"\"");

    EXPECT_EQ(0u, outcome.exit_code);
    EXPECT_EQ("", Visible(outcome.out));
    for (const char* release : {"1000", "1500"}) {
      const std::wstring slot = WideSlot(release, "10000");
      EXPECT_EQ(std::wstring(L"Korvane ") + c.version, ReadWideString(slot, L"Title"));
      EXPECT_EQ(std::wstring(c.folder) + L"\\korvane5.mbx", ReadWideString(slot, L"Location"));
    }
    EXPECT_EQ(Dword(5), ReadTree().keys[Slot("1000", "10000")]["OrlindeKey"]);
  }
}

// The edition is an ASCII digit as given: one that only looks like a digit
// is refused, and the report shows what the code page cannot hold as '?',
// never as a look-alike.
TEST_F(Unicode, FirstCharacterOutsideAsciiDigitsIsRefusedInCodePageText) {
  struct Case {
    std::wstring command_line;
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      {L"korvane-register.exe C:\\Apps \uff15.0", kRegister, "'?' is not a valid integer value."},
      {L"korvane-register.exe C:\\Apps \u0665.0", kRegister, "'?' is not a valid integer value."},
      {L"korvane-register.exe C:\\Apps \u0414\u0435\u043c\u043e", kRegister,
       "'?' is not a valid integer value."},
      {L"korvane-register.exe C:\\Apps \U0001D7D3.0", kRegister, "'?' is not a valid integer value."},
      {L"korvane-register.exe C:\\Apps \u00e9t\u00e9", kRegister, "'\xe9' is not a valid integer value."},
      {L"korvane-unregister.exe \uff15", kUnregister, "'?' is not a valid integer value."},
  };
  Tree seed;
  seed.keys[Slot("1000", "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  WriteTree(seed);
  const Tree before = ReadTree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunToolWide(c.command_line, c.program);
    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", c.message, c.program));
    EXPECT_EQ(before, ReadTree());
  }
}

// A character the code page lacks counts as one byte against an item's
// 4,096, the '?' that would have stood for it.
TEST_F(Unicode, ItemsAreCutByTheirBytesInTheCodePage) {
  WriteTree(Tree{{{Tools("1000"), {}}}});
  const std::wstring cyrillic(4096, L'\u0414');
  const std::pair<std::wstring, const char*> cases[] = {
      {L"korvane-register.exe " + cyrillic + L"x 5.0", "'x' is not a valid integer value."},
      {L"korvane-register.exe " + std::wstring(4095, L'a') + L"\U0001F600y 5.0",
       "'y' is not a valid integer value."},
  };
  for (const auto& [command_line, message] : cases) {
    SCOPED_TRACE(message);
    const Outcome outcome = RunToolWide(command_line);
    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", message));
  }
  // Exactly 4,096 of them stay one item.
  const Outcome outcome = RunToolWide(L"korvane-register.exe " + cyrillic + L" 5.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(cyrillic + L"\\korvane5.mbx", ReadWideString(WideSlot("1000", "10000"), L"Location"));
}

// An old entry whose subkeys are named outside the code page goes whole, in
// both programs, and the releases after it are still visited.
TEST_F(Unicode, SlotWithSubkeysNamedOutsideTheCodePageIsRemoved) {
  const std::wstring names[] = {L"\u0414", L"\u0141", L"\U0001F600", L"\u5f20\\\u0414\u0414"};
  for (const char* program : {kRegister, kUnregister}) {
    SCOPED_TRACE(program);
    ClearMapInfo();
    Tree seed;
    for (const char* release : {"1000", "1500"})
      seed.keys[Slot(release, "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
    WriteTree(seed);
    for (const std::wstring& name : names)
      CreateWideKey(WideSlot("1000", "10000") + L"\\" + name);

    const bool registering = program == std::string(kRegister);
    const Outcome outcome = RunToolWide(
        registering ? L"korvane-register.exe C:\\New 5.1" : L"korvane-unregister.exe 5.1", program);

    EXPECT_EQ(0u, outcome.exit_code);
    EXPECT_EQ("", Visible(outcome.out));
    for (const std::wstring& name : names)
      EXPECT_FALSE(WideKeyExists(WideSlot("1000", "10000") + L"\\" + name));
    for (const char* release : {"1000", "1500"}) {
      const std::optional<std::wstring> title = ReadWideString(WideSlot(release, "10000"), L"Title");
      EXPECT_EQ(registering ? std::optional<std::wstring>(L"Korvane 5.1") : std::nullopt, title)
          << release;
    }
  }
}

}  // namespace
}  // namespace e2e
