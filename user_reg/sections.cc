#include "user_reg/sections.h"

#include <algorithm>
#include <optional>

#include "hive/name_order.h"
#include "user_reg/header.h"

namespace user_reg {

using hive::CompareNameUnits;
using hive::FoldNameUnit;

namespace {

// The units of a section's key path, read straight from its header line;
// a backslash separates names.
TextUnits PathUnits(std::string_view text, const Section& section) {
  return HeaderPathUnits(LineFrom(text, HeaderStart(text, section)).content);
}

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

// True when two paths share a key that each spells its own way.
bool SpelledTwoWays(std::string_view text, const Section& a, const Section& b) {
  return WalkPathsTogether(text, a, b, [](bool more_x, bool more_y, char16_t p, char16_t q) -> std::optional<bool> {
    if (!more_x || !more_y || FoldNameUnit(p) != FoldNameUnit(q)) return false;
    if (p != q) return true;
    return std::nullopt;
  });
}

template <typename T>
const T* Find(const BySection<T>& table, const Section& section) {
  const auto at = std::lower_bound(table.begin(), table.end(), section.begin,
                                   [](const std::pair<std::size_t, T>& entry, std::size_t begin) { return entry.first < begin; });
  return at != table.end() && at->first == section.begin ? &at->second : nullptr;
}

}  // namespace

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

namespace {

// One key's sections while SpellKeysAsWine walks them: the first in the
// tree's order, and the spelling of the first in the file's.
struct KeyGroup {
  std::size_t first;
  std::size_t earliest_begin;
  std::u16string earliest_name;
};

bool SameNameUnits(const std::u16string& a, const std::u16string& b) { return CompareNameUnits(a, b) == 0; }

// `line` starts at its [; all after the closing ] stays as it is.
std::string HeaderWithPath(std::string_view line, const std::vector<std::u16string>& path) {
  TextUnits units = HeaderPathUnits(line);
  for (char16_t unit; units.Next(unit);) {
  }
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += "\\\\";
    AppendEscaped(path[i], '[', ']', out);
  }
  out += line.substr(units.Pos());
  return out;
}

}  // namespace

void SpellKeysAsWine(LoadedFile& file) {
  // Spellings of one key lie next to each other in the tree's order; most
  // files have none, and need no pass over every path.
  bool any = false;
  for (std::size_t i = 1; i < file.sections.size() && !any; ++i)
    any = SpelledTwoWays(file.text, file.sections[i - 1], file.sections[i]);
  if (!any) return;
  std::vector<std::vector<std::u16string>> paths;
  paths.reserve(file.sections.size());
  for (const Section& section : file.sections) paths.push_back(SectionPath(file, section));
  std::vector<std::vector<std::u16string>> respelled(file.sections.size());
  std::vector<KeyGroup> open;  // one per level of the current path
  const auto close_to = [&](std::size_t level) {
    while (open.size() > level) {
      const KeyGroup& group = open.back();
      const std::size_t depth = open.size() - 1;
      if (group.earliest_name != paths[group.first][depth]) {
        if (respelled[group.first].empty()) respelled[group.first] = paths[group.first];
        respelled[group.first][depth] = group.earliest_name;
      }
      open.pop_back();
    }
  };
  for (std::size_t i = 0; i < file.sections.size(); ++i) {
    const std::vector<std::u16string>& path = paths[i];
    std::size_t common = 0;
    while (common < open.size() && common < path.size() && SameNameUnits(paths[open[common].first][common], path[common]))
      ++common;
    close_to(common);
    const std::size_t begin = file.sections[i].begin;
    for (std::size_t level = 0; level < common; ++level) {
      if (begin < open[level].earliest_begin) open[level] = {open[level].first, begin, path[level]};
    }
    for (std::size_t level = common; level < path.size(); ++level) open.push_back({i, begin, path[level]});
  }
  close_to(0);
  for (std::size_t i = 0; i < file.sections.size(); ++i) {
    if (respelled[i].empty()) continue;
    const Section& section = file.sections[i];
    const std::string_view line = LineFrom(file.text, HeaderStart(file.text, section)).content;
    file.headers.emplace_back(section.begin, HeaderWithPath(line, respelled[i]));
  }
  std::sort(file.headers.begin(), file.headers.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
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
