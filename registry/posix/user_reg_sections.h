// A loaded user.reg as its sections, in the tree's order: a key's sections
// (in the file's order) before those of its subkeys, subkeys by name. Keys
// are made from them only when first reached.
#ifndef KORVANE_REGISTRY_POSIX_USER_REG_SECTIONS_H_
#define KORVANE_REGISTRY_POSIX_USER_REG_SECTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

// A section's bytes, the blank lines before its header line included.
struct Section {
  std::size_t begin;
  std::size_t end;
};

struct LoadedFile {
  std::string text;
  // Everything before the first section, byte for byte.
  std::string preamble;
  std::vector<Section> sections;
};

std::string_view TextOf(const LoadedFile& file, const Section& section);
// Where a section's header line starts: past the blank lines it owns.
std::size_t HeaderStart(std::string_view text, const Section& section);
// The line that starts at `begin`, without its line end.
std::string_view LineAt(std::string_view text, std::size_t begin);
std::uint64_t LineNumberAt(std::string_view text, std::size_t offset);

// The key path of a section header line's text, one name per part; empty
// for the root's section.
std::vector<std::u16string> SplitSectionPath(const std::u16string& path);
// The key path of one of a loaded file's sections.
std::vector<std::u16string> SectionPath(const LoadedFile& file, const Section& section);

// Two sections' key paths in the tree's order, a key before its subkeys.
int CompareSectionPaths(std::string_view text, const Section& a, const Section& b);
// Puts a file's sections in the tree's order, those of one key in the
// file's order.
void OrderSections(LoadedFile& file);
// Throws FormatError when two of the ordered sections spell one key in two
// ways.
void RefuseKeysSpelledTwoWays(const LoadedFile& file);

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_USER_REG_SECTIONS_H_
