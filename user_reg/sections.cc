#include "user_reg/sections.h"

#include <algorithm>
#include <optional>

#include "hive/name_order.h"
#include "user_reg/header.h"

namespace user_reg {

using hive::FoldNameUnit;

namespace {

template <typename T>
const T* Find(const BySection<T>& table, const Section& section) {
  const auto at = std::lower_bound(table.begin(), table.end(), section.begin,
                                   [](const std::pair<std::size_t, T>& entry, std::size_t begin) { return entry.first < begin; });
  return at != table.end() && at->first == section.begin ? &at->second : nullptr;
}

}  // namespace

void Refuse(const LoadedFile& file, const FormatError& fault) {
  if (file.refuse) file.refuse(fault);
  throw fault;
}

const FormatError* FaultOf(const LoadedFile& file, const Section& section) { return Find(file.faults, section); }
const std::string* HeaderOf(const LoadedFile& file, const Section& section) { return Find(file.headers, section); }

std::string_view TextOf(const LoadedFile& file, const Section& section) {
  return std::string_view(file.text).substr(section.begin, section.end - section.begin);
}

std::size_t HeaderStart(std::string_view text, const Section& section) {
  std::size_t at = section.begin;
  while (at < section.end && IsSpace(text[at])) ++at;
  return at;
}

TextUnits PathUnits(std::string_view text, const Section& section) {
  return HeaderPathUnits(LineFrom(text, HeaderStart(text, section)).content);
}

std::uint64_t LineNumberAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Name by name, each as CompareNameUnits orders them.
int CompareSectionPaths(std::string_view text, const Section& a, const Section& b) {
  return WalkPathsTogether(text, a, b, [](bool more_x, bool more_y, char16_t p, char16_t q) -> std::optional<int> {
    if (!more_x || !more_y) return more_x == more_y ? 0 : (more_x ? 1 : -1);
    const bool end_x = p == u'\\';
    const bool end_y = q == u'\\';
    if (end_x || end_y) {
      if (end_x && end_y) return std::nullopt;
      return end_x ? -1 : 1;
    }
    const char16_t fp = FoldNameUnit(p);
    const char16_t fq = FoldNameUnit(q);
    if (fp != fq) return fp < fq ? -1 : 1;
    return std::nullopt;
  });
}

// Runs already in order (or in reverse) are found first and then merged,
// so that a file in Wine's order costs one pass and any other at most
// n log n comparisons.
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
  // Only headers that have their ] begin a section.
  return SplitSectionPath(ReadSectionHeader(LineFrom(file.text, HeaderStart(file.text, section)).content)->path);
}

namespace {

// A header's path spelled plainly, as Wine writes nearly every one: ASCII
// names parted by escaped backslashes, nothing else escaped. Its names are
// then their bytes as they stand, found without decoding unit by unit.
struct PlainPath {
  std::string_view name;  // the one at the depth asked for; empty past the last
  std::size_t names;      // exact up to that depth + 1; more stand as that + 2
};

// Null for a path spelled any other way, which TextUnits has to read.
std::optional<PlainPath> ReadPlainPath(std::string_view text, const Section& section, std::size_t depth) {
  const std::string_view line = LineFrom(text, HeaderStart(text, section)).content;
  if (line.size() == 1 || line[1] == ']') return PlainPath{{}, 0};
  std::size_t index = 0;  // of the name being read
  std::size_t start = 1;
  std::string_view name;
  for (std::size_t at = 1;;) {
    const bool end = at == line.size() || line[at] == ']';
    if (!end && line[at] != '\\') {
      if (static_cast<unsigned char>(line[at]) >= 0x80) return std::nullopt;
      ++at;
      continue;
    }
    if (!end && (at + 1 == line.size() || line[at + 1] != '\\')) return std::nullopt;
    if (index == depth) name = line.substr(start, at - start);
    if (end || index == depth + 1) return PlainPath{name, index + 1};
    ++index;
    at += 2;
    start = at;
  }
}

}  // namespace

std::u16string SectionPathName(const LoadedFile& file, const Section& section, std::size_t depth) {
  if (const std::optional<PlainPath> plain = ReadPlainPath(file.text, section, depth))
    return std::u16string(plain->name.begin(), plain->name.end());
  TextUnits units = PathUnits(file.text, section);
  std::u16string name;
  std::size_t at = 0;
  for (char16_t unit; units.Next(unit);) {
    if (unit != u'\\') {
      if (at == depth) name.push_back(unit);
    } else if (at++ == depth) {
      break;
    }
  }
  return name;
}

bool SectionPathHasDepth(const LoadedFile& file, const Section& section, std::size_t depth) {
  if (const std::optional<PlainPath> plain = ReadPlainPath(file.text, section, depth)) return plain->names == depth;
  TextUnits units = PathUnits(file.text, section);
  char16_t unit = 0;
  if (!units.Next(unit)) return depth == 0;
  std::size_t names = 1;
  do {
    if (unit == u'\\' && ++names > depth) return false;
  } while (units.Next(unit));
  return names == depth;
}

}  // namespace user_reg
