// A key's values as its own sections of a loaded user.reg hold them: all
// made at once, one found by name, or only their lines put in order.
#ifndef KORVANE_USER_REG_KEY_VALUES_H_
#define KORVANE_USER_REG_KEY_VALUES_H_

#include <optional>
#include <string_view>
#include <vector>

#include "hive/tree.h"
#include "user_reg/sections.h"

namespace user_reg {

// The key's own sections: [first, end) of the file's.
struct OwnSections {
  const LoadedFile& file;
  std::size_t first;
  std::size_t end;
};

// All of the values in the registry's order, a name given twice as set
// again; each value's lines go to `raw`, at the number the value carries.
std::vector<hive::Value> ReadValues(const OwnSections& key, std::vector<std::string_view>& raw);
// The value ReadValues would give of that name; null when absent.
std::optional<hive::Value> ReadValue(const OwnSections& key, std::string_view name);
// Where the lines of each value ReadValues would give begin in the file, in
// its order, with none of them made: a key of a million values is written
// anew for a few bytes each.
std::vector<std::size_t> OrderValueLines(const OwnSections& key);
// The lines of the value that begins at `begin` of the file, one that
// OrderValueLines gave.
std::string_view ValueLinesAt(const OwnSections& key, std::size_t begin);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_KEY_VALUES_H_
