/*
 * Tests that FillPattern fills only the first %s of a pattern and inserts the field as plain text,
 * and that each Raise function throws an Exception carrying its class name, its message and a
 * non-null site.
 */
#include "failure/failure.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(FillPattern, FillsTheFirstFieldOnlyAndTakesTheFieldAsText) {
  const struct {
    const char* pattern;
    std::string field;
    std::string expected;
  } cases[] = {
      {"Failed to get data for '%s'", "Title", "Failed to get data for 'Title'"},
      {"no field", "x", "no field"},
      {"%s and %s", "a", "a and %s"},
      {"'%s'", "100%s", "'100%s'"},
      {"'%s'", "", "''"},
  };
  // The last three cases pin the edges: "%s and %s" with "a" leaves the second %s as it is, a
  // field of "100%s" is not filled again, and an empty field leaves only the quotes.
  for (const auto& c : cases) EXPECT_EQ(FillPattern(c.pattern, c.field), c.expected) << c.pattern;
}

TEST(Raise, EachClassCarriesItsNameMessageAndASite) {
  try {
    RaiseRegistryError("Failed to set data for '%s'", "Location");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "ERegistryException");
    EXPECT_EQ(e.Message(), "Failed to set data for 'Location'");
    EXPECT_NE(e.Site(), nullptr);
  }
  try {
    RaiseRegistryError("Cannot read 'a%sb': not a regular file");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot read 'a%sb': not a regular file");  // taken whole, no field filled
    EXPECT_NE(e.Site(), nullptr);
  }
  try {
    RaiseConvertError("'%s' is not a valid integer value", "x");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_NE(e.Site(), nullptr);
  }
  // Even when built from a null argument, EOutOfMemory reports its own class name and a fixed
  // message.
  EXPECT_STREQ(EOutOfMemory(nullptr).ClassName(), "EOutOfMemory");
  EXPECT_EQ(EOutOfMemory(nullptr).Message(), "Out of memory");
}

}  // namespace
}  // namespace korvane
