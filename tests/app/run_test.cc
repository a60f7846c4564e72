/*
 * Checks how a version text becomes an edition number and settings. EditionOf reads only the first
 * character, as one digit; anything else throws EConvertError quoting that whole character.
 * MakeSettings keeps both texts as given.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include "registry/failure.h"

namespace korvane {
namespace {

TEST(Edition, FirstByteAsDigit) {
  const std::pair<std::string, int> cases[] = {
      {"5.0", 5}, {"0", 0}, {"9.9.9", 9}, {"12.0", 1}, {"5", 5}};
  // "12.0" gives 1: only the first byte is read, and the rest is ignored.
  for (const auto& [text, edition] : cases) EXPECT_EQ(EditionOf(text), edition) << text;
}

TEST(Edition, AnythingButADigitFailsWithTheCharacterInTheMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "'' is not a valid integer value"},
      {" 5.0", "' ' is not a valid integer value"},
      {"+5", "'+' is not a valid integer value"},
      {"-5", "'-' is not a valid integer value"},
      {"$5", "'$' is not a valid integer value"},
      {"beta", "'b' is not a valid integer value"},
      {".5", "'.' is not a valid integer value"},
      {"\xb5", "'\xb5' is not a valid integer value"},
      // Texts are UTF-8 here: the first character is all of its bytes.
      {"\xc3\xa9" "1.0", "'\xc3\xa9' is not a valid integer value"},
      {"\xe2\x82\xac" "5", "'\xe2\x82\xac' is not a valid integer value"},
  };
  for (const auto& [text, message] : cases) {
    try {
      EditionOf(text);
      // This line is reached only if EditionOf returned, so a missing throw fails the case instead
      // of passing.
      ADD_FAILURE() << "no failure for '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), message);
      EXPECT_STREQ(e.ClassName(), "EConvertError");
      // A non-null site is what makes the report show a place other than 00000000.
      EXPECT_NE(e.Site(), nullptr);
    }
  }
}

TEST(Settings, TextsTakenUnchanged) {
  // Blanks at either end stay in both texts, and the edition still comes from the version's first
  // character, 5.
  const Settings s = MakeSettings(" C:\\Apps\\ ", "5.0 beta ");
  EXPECT_EQ(s.install_folder, " C:\\Apps\\ ");
  EXPECT_EQ(s.version_text, "5.0 beta ");
  EXPECT_EQ(s.edition, 5);
}

}  // namespace
}  // namespace korvane
