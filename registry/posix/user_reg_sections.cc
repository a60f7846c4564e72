#include "registry/posix/user_reg_sections.h"

#include <algorithm>

#include "registry/posix/name_order.h"
#include "registry/posix/user_reg_text.h"

namespace hive {

namespace {

// The units of a section's key path, read straight from its header line;
// a backslash separates names.
TextUnits PathUnits(std::string_view text, const Section& section) {
  return TextUnits(LineAt(text, HeaderStart(text, section)), 1, ']', 0);
}

// True when the two paths share a key that each spells its own way.
bool SpelledTwoWays(std::string_view text, const Section& a, const Section& b) {
  TextUnits x = PathUnits(text, a);
  TextUnits y = PathUnits(text, b);
  bool differs = false;
  for (;;) {
    char16_t p = 0;
    char16_t q = 0;
    const bool more_x = x.Next(p);
    const bool more_y = y.Next(q);
    const bool end_x = !more_x || p == u'\\';
    const bool end_y = !more_y || q == u'\\';
    if (end_x || end_y) {
      if (!(end_x && end_y)) return false;
      if (differs) return true;
      if (!more_x || !more_y) return false;
      continue;
    }
    if (FoldNameUnit(p) != FoldNameUnit(q)) return false;
    differs = differs || p != q;
  }
}

}  // namespace

std::string_view TextOf(const LoadedFile& file, const Section& section) {
  return std::string_view(file.text).substr(section.begin, section.end - section.begin);
}

// Where a section's header line starts: past the blank lines it owns.
std::size_t HeaderStart(std::string_view text, const Section& section) {
  std::size_t at = section.begin;
  while (at < section.end && IsSpace(text[at])) ++at;
  return at;
}

std::string_view LineAt(std::string_view text, std::size_t begin) {
  const std::size_t newline = text.find('\n', begin);
  std::string_view line =
      text.substr(begin, newline == std::string_view::npos ? std::string_view::npos : newline - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::uint64_t LineNumberAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Two sections' key paths in the tree's order: name by name, each as
// CompareNameUnits orders them, a key before its subkeys.
int CompareSectionPaths(std::string_view text, const Section& a, const Section& b) {
  TextUnits x = PathUnits(text, a);
  TextUnits y = PathUnits(text, b);
  for (;;) {
    char16_t p = 0;
    char16_t q = 0;
    const bool more_x = x.Next(p);
    const bool more_y = y.Next(q);
    if (!more_x || !more_y) return more_x == more_y ? 0 : (more_x ? 1 : -1);
    const bool end_x = p == u'\\';
    const bool end_y = q == u'\\';
    if (end_x || end_y) {
      if (end_x && end_y) continue;
      return end_x ? -1 : 1;
    }
    const char16_t fp = FoldNameUnit(p);
    const char16_t fq = FoldNameUnit(q);
    if (fp != fq) return fp < fq ? -1 : 1;
  }
}

// Puts a file's sections in the tree's order, those of one key in the
// file's order. Runs already in order (or in reverse) are found first and
// then merged, so that a file in Wine's order costs one pass and any other
// at most n log n comparisons.
void OrderSections(LoadedFile& file) {
  std::vector<Section>& sections = file.sections;
  const auto before = [&file](const Section& a, const Section& b) {
    const int order = CompareSectionPaths(file.text, a, b);
    return order != 0 ? order < 0 : a.begin < b.begin;
  };
  std::vector<std::size_t> bounds = {0};
  for (std::size_t start = 0; start < sections.size();) {
    std::size_t end = start + 1;
    if (end < sections.size() && before(sections[end], sections[start])) {
      while (end < sections.size() && before(sections[end], sections[end - 1])) ++end;
      std::reverse(sections.begin() + start, sections.begin() + end);
    } else {
      while (end < sections.size() && !before(sections[end], sections[end - 1])) ++end;
    }
    bounds.push_back(end);
    start = end;
  }
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged = {0};
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
      if (i + 2 < bounds.size()) {
        std::inplace_merge(sections.begin() + bounds[i], sections.begin() + bounds[i + 1],
                           sections.begin() + bounds[i + 2], before);
        merged.push_back(bounds[i + 2]);
      } else {
        merged.push_back(bounds[i + 1]);
      }
    }
    bounds = std::move(merged);
  }
}

// Kept sections are written in the tree's order, not the file's: a key
// spelled two ways could come back spelled the other way. Spellings of one
// key sit next to each other in that order.
void RefuseKeysSpelledTwoWays(const LoadedFile& file) {
  for (std::size_t i = 1; i < file.sections.size(); ++i) {
    if (!SpelledTwoWays(file.text, file.sections[i - 1], file.sections[i])) continue;
    const std::size_t later = std::max(file.sections[i - 1].begin, file.sections[i].begin);
    const std::size_t header = HeaderStart(file.text, Section{later, file.text.size()});
    Fail(LineNumberAt(file.text, header), "key spelled two ways");
  }
}

std::vector<std::u16string> SplitSectionPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  if (path.empty()) return parts;
  for (std::size_t start = 0;;) {
    const std::size_t stop = std::min(path.find(u'\\', start), path.size());
    parts.push_back(path.substr(start, stop - start));
    if (stop == path.size()) return parts;
    start = stop + 1;
  }
}

std::vector<std::u16string> SectionPath(const LoadedFile& file, const Section& section) {
  const std::string_view head = LineAt(file.text, HeaderStart(file.text, section));
  std::size_t pos = 1;
  return SplitSectionPath(ReadText(head, pos, ']', 0, ""));
}

}  // namespace hive
