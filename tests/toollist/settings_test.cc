/*
 * Checks how an edition is parsed from its first character and that MakeSettings keeps its texts
 * exactly as given. A rejected character raises EConvertError, whose message quotes the input's
 * raw bytes.
 */
#include "toollist/settings.h"

#include <gtest/gtest.h>

#include "failure/failure.h"

namespace korvane {
namespace {

TEST(Edition, DigitIsTheEdition) {
  const std::pair<std::string, int> cases[] = {{"0", 0}, {"5", 5}, {"9", 9}};
  for (const auto& [first, edition] : cases) EXPECT_EQ(EditionOf(first), edition) << first;
}

// Empty text, spaces, signs and any non-ASCII byte all fail. Both a lone byte such as 0xB5 and a
// two-byte UTF-8 sequence are quoted back byte for byte.
TEST(Edition, AnythingButADigitFailsWithTheCharacterInTheMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "'' is not a valid integer value"},
      {" ", "' ' is not a valid integer value"},
      {"+", "'+' is not a valid integer value"},
      {"-", "'-' is not a valid integer value"},
      {"b", "'b' is not a valid integer value"},
      {".", "'.' is not a valid integer value"},
      {"\xb5", "'\xb5' is not a valid integer value"},
      {"\xc3\xa9", "'\xc3\xa9' is not a valid integer value"},
  };
  for (const auto& [first, message] : cases) {
    try {
      EditionOf(first);
      ADD_FAILURE() << "no failure for '" << first << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), message);
      EXPECT_STREQ(e.ClassName(), "EConvertError");
      // The error must record where it was raised.
      EXPECT_NE(e.Site(), nullptr);
    }
  }
}

TEST(Settings, TextsTakenUnchanged) {
  // Leading and trailing spaces survive, and "5" gives edition 5.
  const Settings s = MakeSettings(" C:\\Apps\\ ", "5.0 beta ", "5");
  EXPECT_EQ(s.install_folder, " C:\\Apps\\ ");
  EXPECT_EQ(s.version_text, "5.0 beta ");
  EXPECT_EQ(s.edition, 5);
}

}  // namespace
}  // namespace korvane
