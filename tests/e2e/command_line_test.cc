// How the raw command line becomes the install folder and the version text.
// Each line is handed to CreateProcessA unchanged: no shell, no re-quoting.
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using CommandLine = RegistryTest;

struct Accepted {
  const char* command_line;
  const char* title;
  const char* location;
  DWORD edition;
};

TEST_F(CommandLine, SplitsItemsByItsOwnRules) {
  const Accepted cases[] = {
      {R"(korvane-register.exe C:\Apps 5.0)", "Korvane 5.0", R"(C:\Apps\korvane5.mbx)", 5},
      {R"(korvane-register.exe C:\Apps 12.0)", "Korvane 12.0", R"(C:\Apps\korvane5.mbx)", 1},
      {R"(korvane-register.exe C:\Apps 0)", "Korvane 0", R"(C:\Apps\korvane5.mbx)", 0},
      // No escape character: the quote after the backslash closes the run.
      {R"(korvane-register.exe "C:\Apps\" 5.0)", "Korvane 5.0", R"(C:\Apps\\korvane5.mbx)", 5},
      {R"(korvane-register.exe "C:\Program Files\Korvane" "5.0 beta")", "Korvane 5.0 beta",
       R"(C:\Program Files\Korvane\korvane5.mbx)", 5},
      {R"(korvane-register.exe a"b c"d 5"."1)", "Korvane 5.1", R"(ab cd\korvane5.mbx)", 5},
      {R"(korvane-register.exe C:\""Apps 5.0)", "Korvane 5.0", R"(C:\Apps\korvane5.mbx)", 5},
      // An unclosed quote runs to the end of the line.
      {R"(korvane-register.exe C:\Apps "5.0 beta 2)", "Korvane 5.0 beta 2",
       R"(C:\Apps\korvane5.mbx)", 5},
      // "" where an item would begin is skipped, so later items move up.
      {R"(korvane-register.exe "" C:\Apps "" "" 5.0)", "Korvane 5.0", R"(C:\Apps\korvane5.mbx)",
       5},
      // Item 0 is skipped by position, whatever it holds.
      {R"("Z:\no such\place.exe" C:\Apps 5.0)", "Korvane 5.0", R"(C:\Apps\korvane5.mbx)", 5},
      {R"(korvane-register.exe"x y" C:\Apps 5.0)", "Korvane 5.0", R"(C:\Apps\korvane5.mbx)", 5},
      // Every byte from 1 to 32 separates; 33 does not.
      {"korvane-register.exe\x01\t C:\\Apps!\x1f\x0d\x0a 5.0\x7f\x10", "Korvane 5.0\x7f",
       "C:\\Apps!\\korvane5.mbx", 5},
      // Arguments after the second change nothing.
      {R"(korvane-register.exe C:\Apps 5.0 C:\Other 6.0 "x y")", "Korvane 5.0",
       R"(C:\Apps\korvane5.mbx)", 5},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(Visible(c.command_line));
    ClearMapInfo();
    WriteTree(Tree{{{Tools("1000"), {}}}});
    Tree expected = ReadTree();

    const Outcome outcome = RunTool(c.command_line);

    EXPECT_EQ(0u, outcome.exit_code);
    EXPECT_EQ("", Visible(outcome.out));
    EXPECT_EQ("", Visible(outcome.err));
    expected.keys[Slot("1000", "10000")] = Entry(c.title, c.location, c.edition);
    EXPECT_EQ(expected, ReadTree());
  }
}

struct Rejected {
  const char* command_line;
  const char* message;
};

TEST_F(CommandLine, VersionTextNotStartingWithADigitFailsBeforeTheRegistryIsTouched) {
  const Rejected cases[] = {
      {R"(korvane-register.exe C:\Apps beta)", "'b' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps " 5.0")", "' ' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps -5)", "'-' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps +5)", "'+' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps x 5.0)", "'x' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps)", "'' is not a valid integer value."},
      {R"(korvane-register.exe)", "'' is not a valid integer value."},
      {R"(korvane-register.exe C:\Apps "")", "'' is not a valid integer value."},
      // The unclosed quote swallows the version text into the folder.
      {R"(korvane-register.exe "C:\My Apps 5.0)", "'' is not a valid integer value."},
      // The pair is skipped, so 5.0 becomes the install folder.
      {R"(korvane-register.exe "" 5.0)", "'' is not a valid integer value."},
  };
  Tree seed;
  seed.keys[Slot("1000", "10000")] = Entry("Korvane 5.0", R"(C:\Old\korvane5.mbx)", 5);
  seed.keys[Tools("1500")] = {};
  for (const Rejected& c : cases) {
    SCOPED_TRACE(Visible(c.command_line));
    ClearMapInfo();
    WriteTree(seed);
    const Tree before = ReadTree();

    const Outcome outcome = RunTool(c.command_line);

    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", c.message));
    EXPECT_EQ("", Visible(outcome.err));
    EXPECT_EQ(before, ReadTree());
  }
}

}  // namespace
}  // namespace e2e
