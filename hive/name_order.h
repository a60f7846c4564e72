// Wine's order on key and value names, which is also how the registry tells
// names apart: without regard to case, UTF-16 units folded to lower case as
// Wine folds them, then the shorter name first.
#ifndef KORVANE_HIVE_NAME_ORDER_H_
#define KORVANE_HIVE_NAME_ORDER_H_

#include <string>
#include <string_view>

namespace hive {

// Names are UTF-8; every way into the tree checks that.
int CompareNames(std::string_view a, std::string_view b);
bool SameName(std::string_view a, std::string_view b);
// The same order on names already in UTF-16.
int CompareNameUnits(std::u16string_view a, std::u16string_view b);
// One unit as names compare: folded to lower case.
char16_t FoldNameUnit(char16_t unit);
// A name as UTF-16.
std::u16string NameUnits(std::string_view name);

}  // namespace hive

#endif  // KORVANE_HIVE_NAME_ORDER_H_
