#include "hive/name_order.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "hive/tree.h"
#include "user_reg/fixture.h"

namespace hive {
namespace {

using NameOrderOfWineFile = user_reg::fixture::WineFile;

// Names in the order Wine 8.0 wrote them, as subkeys and as values, in the
// fixture's Software\Fixture\Order.
const char* const kWineOrder[] = {
    "A",  "A[1]",  "a^", "A_B", "A`", "AB", "A~", "B", "b1", "Zeta", "zz",
    "\xc3\x9f" /* ß */, "\xc3\x84rger" /* Ärger */, "\xc3\xbf" /* ÿ */, "\xc4\x80" /* Ā */,
    "\xce\xa9" /* Ω */, "\xf0\x9f\x98\x80" /* U+1F600 */, "\xef\xac\x81" /* ﬁ */,
};

TEST_F(NameOrderOfWineFile, NamesCompareInWinesOrder) {
  std::vector<std::string> subkeys;
  for (const auto& sub : Subkeys(At("Software\\Fixture\\Order"))) subkeys.push_back(sub->name);
  std::vector<std::string> values;
  for (const Value& value : Values(At("Software\\Fixture\\Order"))) values.push_back(value.name);
  const std::vector<std::string> wine(std::begin(kWineOrder), std::end(kWineOrder));
  EXPECT_EQ(subkeys, wine);
  EXPECT_EQ(values, wine);

  for (std::size_t i = 0; i + 1 < wine.size(); ++i) {
    EXPECT_LT(CompareNames(wine[i], wine[i + 1]), 0) << wine[i] << " / " << wine[i + 1];
    EXPECT_GT(CompareNames(wine[i + 1], wine[i]), 0) << wine[i + 1] << " / " << wine[i];
  }
  EXPECT_TRUE(SameName("\xc3\xa4RGER", "\xc3\x84rger"));
  EXPECT_TRUE(SameName("\xcf\x89", "\xce\xa9"));  // ω, Ω
  EXPECT_FALSE(SameName("\xc3\x9f", "ss"));
}

}  // namespace
}  // namespace hive
