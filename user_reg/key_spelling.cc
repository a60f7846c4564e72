#include "user_reg/key_spelling.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "hive/name_order.h"
#include "user_reg/header.h"

namespace user_reg {

using hive::FoldNameUnit;

namespace {

// True when two paths share a key that each spells its own way.
bool SpelledTwoWays(std::string_view text, const Section& a, const Section& b) {
  return WalkPathsTogether(text, a, b, [](bool more_x, bool more_y, char16_t p, char16_t q) -> std::optional<bool> {
    if (!more_x || !more_y || FoldNameUnit(p) != FoldNameUnit(q)) return false;
    if (p != q) return true;
    return std::nullopt;
  });
}

// One key's sections while SpellKeysAsWine walks them, by their places in
// the tree's order: the first, and the first in the file.
struct KeyGroup {
  std::size_t first;
  std::size_t earliest;
};

// A section whose name at `depth` is to be spelled as section `from` spells it.
struct Respelling {
  std::size_t section;
  std::size_t depth;
  std::size_t from;
};

// The names of a section's path up to `count` of them, so that each level of a
// deep key costs no more than the names above it.
std::vector<std::u16string> LeadingNames(std::string_view text, const Section& section, std::size_t count) {
  std::vector<std::u16string> names;
  TextUnits units = PathUnits(text, section);
  char16_t unit = 0;
  if (!units.Next(unit)) return names;
  names.emplace_back();
  do {
    if (unit != u'\\') {
      names.back().push_back(unit);
    } else {
      if (names.size() == count) break;
      names.emplace_back();
    }
  } while (units.Next(unit));
  return names;
}

// The last section whose leading names were read: the keys closed at once
// are nested, and mostly share their first and earliest sections.
class NameCache {
 public:
  explicit NameCache(std::string_view text) : text_(text) {}
  const std::u16string& At(const std::vector<Section>& sections, std::size_t section, std::size_t depth) {
    if (section != section_ || names_.size() <= depth) {
      names_ = LeadingNames(text_, sections[section], depth + 1);
      section_ = section;
    }
    return names_[depth];
  }

 private:
  std::string_view text_;
  std::size_t section_ = static_cast<std::size_t>(-1);
  std::vector<std::u16string> names_;
};

// The number of names in a section's path.
std::size_t NamesIn(std::string_view text, const Section& section) {
  TextUnits units = PathUnits(text, section);
  char16_t unit = 0;
  if (!units.Next(unit)) return 0;
  std::size_t names = 1;
  do {
    if (unit == u'\\') ++names;
  } while (units.Next(unit));
  return names;
}

// How many names, from the root on, two paths share as the registry tells
// names apart. Two empty paths count one.
std::size_t SharedNames(std::string_view text, const Section& a, const Section& b) {
  std::size_t shared = 0;
  return WalkPathsTogether(text, a, b,
                           [&shared](bool more_x, bool more_y, char16_t p, char16_t q) -> std::optional<std::size_t> {
                             const bool end_x = !more_x || p == u'\\';
                             const bool end_y = !more_y || q == u'\\';
                             if (end_x != end_y) return shared;
                             if (!end_x) return FoldNameUnit(p) != FoldNameUnit(q) ? std::optional(shared) : std::nullopt;
                             ++shared;
                             return more_x && more_y ? std::nullopt : std::optional(shared);
                           });
}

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

// The names each key's first section in the tree's order has to take from
// the key's first section in the file. Only the keys of the path being
// walked are held, never every section's path: a file of millions of
// sections would need many times its size for them.
std::vector<Respelling> FindRespellings(const LoadedFile& file) {
  const std::vector<Section>& sections = file.sections;
  std::vector<Respelling> respellings;
  std::vector<KeyGroup> open;  // one per name of the last section's path
  NameCache first_names(file.text);
  NameCache earliest_names(file.text);
  const auto close_to = [&](std::size_t level) {
    while (open.size() > level) {
      const KeyGroup group = open.back();
      open.pop_back();
      const std::size_t depth = open.size();
      if (group.earliest != group.first &&
          earliest_names.At(sections, group.earliest, depth) != first_names.At(sections, group.first, depth))
        respellings.push_back({group.first, depth, group.earliest});
    }
  };
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t names = NamesIn(file.text, sections[i]);
    const std::size_t shared =
        i == 0 ? 0 : std::min({SharedNames(file.text, sections[i - 1], sections[i]), open.size(), names});
    close_to(shared);
    for (KeyGroup& group : open)
      if (sections[i].begin < sections[group.earliest].begin) group.earliest = i;
    while (open.size() < names) open.push_back({i, i});
  }
  close_to(0);
  std::sort(respellings.begin(), respellings.end(), [](const Respelling& a, const Respelling& b) {
    return a.section != b.section ? a.section < b.section : a.depth < b.depth;
  });
  return respellings;
}

}  // namespace

void SpellKeysAsWine(LoadedFile& file) {
  // Spellings of one key lie next to each other in the tree's order; most
  // files have none, and need no pass over every path.
  bool any = false;
  for (std::size_t i = 1; i < file.sections.size() && !any; ++i)
    any = SpelledTwoWays(file.text, file.sections[i - 1], file.sections[i]);
  if (!any) return;
  const std::vector<Respelling> respellings = FindRespellings(file);
  NameCache spellings(file.text);
  for (std::size_t at = 0; at < respellings.size();) {
    const Section& section = file.sections[respellings[at].section];
    std::vector<std::u16string> path = SectionPath(file, section);
    for (; at < respellings.size() && &file.sections[respellings[at].section] == &section; ++at)
      path[respellings[at].depth] = spellings.At(file.sections, respellings[at].from, respellings[at].depth);
    const std::string_view line = LineFrom(file.text, HeaderStart(file.text, section)).content;
    file.headers.emplace_back(section.begin, HeaderWithPath(line, path));
  }
  std::sort(file.headers.begin(), file.headers.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace user_reg
