// The text form of a Wine prefix's user.reg, read into and written from the
// stand-in registry's tree. Reading keeps every section's and value's bytes,
// so that writing an unchanged tree gives back the file as it was, and only
// changed keys get sections written anew, the way Wine writes them.
#ifndef KORVANE_REGISTRY_POSIX_USER_REG_H_
#define KORVANE_REGISTRY_POSIX_USER_REG_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/posix/hive.h"

namespace hive {

struct FormatError {
  std::uint64_t line;  // 1-based
  std::string what;
};

// Fills `out`, a fresh hive, from a whole file. A section owns the blank
// lines just before its header line. Throws FormatError on anything Wine
// would not have written or could not read back unchanged. The whole file
// is checked here, but keys are made only when first reached (see
// LoadedFile); the text is kept in `out.file`, which they point into.
void ParseUserReg(std::string text, Hive& out);

// The key path of one of a loaded file's sections, one name per part, as
// ParseUserReg checked it.
std::vector<std::u16string> SectionPath(const LoadedFile& file, const Section& section);

// Fills a key made from a loaded file's sections with its time and option
// lines (other than #time=). A key only implied by its subkeys' paths takes
// the time of the first of them in the file, as Wine dates it.
void ReadKeyHead(Key& key);

// Fills a loaded key's values from its sections, which ParseUserReg checked.
void ReadSectionValues(const Key& key);
// One value of a loaded key, read from its sections; null when absent.
std::optional<Value> FindSectionValue(const Key& key, std::string_view name);
// A loaded key's values summed up from its sections one at a time; null when
// their names are not in order, as Wine writes them, so that a name given
// twice cannot be told without reading them all.
std::optional<ValueSummary> SummarizeSectionValues(const Key& key);

// The file for the hive: its preamble (a bare header line when it has none),
// then each key's section, in the tree's order, skipping volatile keys.
// `write` gets the text piece by piece, in order; a false from it ends the
// writing, and the result is false.
bool WriteUserReg(const Hive& hive, const std::function<bool(std::string_view)>& write);
std::string SerializeUserReg(const Hive& hive);

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_USER_REG_H_
