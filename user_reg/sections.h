// A loaded user.reg as its sections, in the tree's order: a key's sections
// (in the file's order) before those of its subkeys, subkeys by name. Keys
// are made from them only when first reached.
#ifndef KORVANE_USER_REG_SECTIONS_H_
#define KORVANE_USER_REG_SECTIONS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "user_reg/text.h"

namespace user_reg {

// A section's bytes, the blank lines before its header line included. A
// file may hold millions of sections: what few of them need besides is
// kept apart (see LoadedFile).
struct Section {
  std::size_t begin;
  std::size_t end;
};

// What some sections have, by where each begins, in that order.
template <typename T>
using BySection = std::vector<std::pair<std::size_t, T>>;

struct LoadedFile {
  std::string text;
  // Called with a fault found once the file is read, where a run reaches a
  // section that Wine would skip; never returns. Unset, the fault is thrown
  // as it is.
  std::function<void(const FormatError&)> refuse;
  // Everything before the first section, byte for byte.
  std::string preamble;
  std::vector<Section> sections;
  // Of each section that has one, the first of its lines that Wine skips
  // with a warning: thrown when the run reads the section's values, never
  // when it keeps them.
  BySection<FormatError> faults;
  // The header line to write in place of the file's, where a section's
  // path must be spelled otherwise (see key_spelling.h).
  BySection<std::string> headers;
};

// Hands a fault found once the file is read to the file's `refuse`, or
// throws it.
[[noreturn]] void Refuse(const LoadedFile& file, const FormatError& fault);

// A section's fault and respelled header line; null when it has none.
const FormatError* FaultOf(const LoadedFile& file, const Section& section);
const std::string* HeaderOf(const LoadedFile& file, const Section& section);

std::string_view TextOf(const LoadedFile& file, const Section& section);
// Where a section's header line starts: past the blank lines it owns.
std::size_t HeaderStart(std::string_view text, const Section& section);
std::uint64_t LineNumberAt(std::string_view text, std::size_t offset);

// The UTF-16 units of a section's key path, read in place from its header
// line; a backslash parts the names.
TextUnits PathUnits(std::string_view text, const Section& section);

// Walks two sections' key paths side by side, a unit of each at a time,
// until `step` has an answer: it is told whether each path had one more.
template <typename Step>
auto WalkPathsTogether(std::string_view text, const Section& a, const Section& b, Step step) {
  TextUnits x = PathUnits(text, a);
  TextUnits y = PathUnits(text, b);
  for (;;) {
    char16_t p = 0;
    char16_t q = 0;
    const bool more_x = x.Next(p);
    const bool more_y = y.Next(q);
    if (const auto answer = step(more_x, more_y, p, q)) return *answer;
  }
}

// The key path of a section header's path, one name per part; empty for
// the root's section.
std::vector<std::u16string> SplitSectionPath(const std::u16string& path);
// The key path of one of a loaded file's sections.
std::vector<std::u16string> SectionPath(const LoadedFile& file, const Section& section);
// One name of a section's key path, and whether the path has exactly
// `depth` names. Both read the header only that far, so that each level of
// a deep key costs no more than the names above it.
std::u16string SectionPathName(const LoadedFile& file, const Section& section, std::size_t depth);
bool SectionPathHasDepth(const LoadedFile& file, const Section& section, std::size_t depth);

// Two sections' key paths in the tree's order, a key before its subkeys.
int CompareSectionPaths(std::string_view text, const Section& a, const Section& b);
// Puts a file's sections in the tree's order, those of one key in the
// file's order. Names are compared as the registry does, so the spellings
// of one key fall together, as Wine merges them.
void OrderSections(LoadedFile& file);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_SECTIONS_H_
