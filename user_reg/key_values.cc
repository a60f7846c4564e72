#include "user_reg/key_values.h"

#include <algorithm>
#include <functional>

#include "hive/name_order.h"
#include "user_reg/value.h"

namespace user_reg {

using hive::CompareNames;
using hive::FoldNameUnit;
using hive::SameName;
using hive::Value;

namespace {

// The UTF-16 units of the name of the value whose line starts at `pos`,
// read in place: a key's values are many, and a copy of each name cost
// more than the rest of it. The file's check has made sure that each is
// a name.
TextUnits NameAt(std::string_view line, std::size_t pos) {
  return TextUnits(line, line[pos] == '@' ? line.size() : pos + 1, '"');
}

// Whether the name is `wanted`, as SameName tells names apart.
bool NameIs(const Line& line, std::size_t pos, std::u16string_view wanted) {
  TextUnits units = NameAt(line.content, pos);
  std::size_t i = 0;
  for (char16_t unit; units.Next(unit); ++i)
    if (i == wanted.size() || FoldNameUnit(unit) != FoldNameUnit(wanted[i])) return false;
  return i == wanted.size();
}

// The names of the values whose lines begin at `a` and `b` of `text`, as
// CompareNames orders them.
int CompareValueNames(std::string_view text, std::size_t a, std::size_t b) {
  const std::string_view x_line = LineFrom(text, a).content;
  const std::string_view y_line = LineFrom(text, b).content;
  TextUnits x = NameAt(x_line, SkipSpace(x_line, 0));
  TextUnits y = NameAt(y_line, SkipSpace(y_line, 0));
  for (;;) {
    char16_t p = 0;
    char16_t q = 0;
    const bool more_x = x.Next(p);
    const bool more_y = y.Next(q);
    if (!more_x || !more_y) return more_x == more_y ? 0 : (more_x ? 1 : -1);
    const char16_t fp = FoldNameUnit(p);
    const char16_t fq = FoldNameUnit(q);
    if (fp != fq) return fp < fq ? -1 : 1;
  }
}

// Calls `visit` with each value line of the key's sections, the section's
// text and the reader it came from, which a ValueReader takes on from there.
void ForEachValueLine(const OwnSections& key,
                      const std::function<void(std::string_view, LineReader&, const Line&, std::size_t)>& visit) {
  for (std::size_t i = key.first; i < key.end; ++i) {
    if (const FormatError* fault = FaultOf(key.file, key.file.sections[i])) Refuse(key.file, *fault);
    const std::string_view text = TextOf(key.file, key.file.sections[i]);
    LineReader lines(text);
    Line line{};
    while (lines.Next(line)) {
      const std::size_t pos = SkipSpace(line.content, 0);
      if (pos < line.content.size() && (line.content[pos] == '@' || line.content[pos] == '"'))
        visit(text, lines, line, pos);
    }
  }
}

}  // namespace

std::vector<Value> ReadValues(const OwnSections& key, std::vector<std::string_view>& raw) {
  std::vector<Value> values;
  raw.clear();
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines, const Line& line, std::size_t pos) {
    ValueReader reader(text, lines, line);
    values.push_back(reader.Read(pos));
    values.back().from_origin = raw.size();
    raw.push_back(reader.Raw());
  });
  const auto before = [](const Value& a, const Value& b) { return CompareNames(a.name, b.name) < 0; };
  if (!std::is_sorted(values.begin(), values.end(), before)) std::stable_sort(values.begin(), values.end(), before);
  // A name given twice: the later value, under the first spelling, as when
  // it is set again.
  std::vector<Value> unique;
  unique.reserve(values.size());
  for (Value& value : values) {
    if (!unique.empty() && SameName(unique.back().name, value.name)) {
      value.name = std::move(unique.back().name);
      unique.back() = std::move(value);
    } else {
      unique.push_back(std::move(value));
    }
  }
  return unique;
}

std::optional<Value> ReadValue(const OwnSections& key, std::string_view name) {
  std::optional<Value> found;
  const std::u16string wanted = hive::NameUnits(name);
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines, const Line& line, std::size_t pos) {
    if (!NameIs(line, pos, wanted)) return;
    Value value = ValueReader(text, lines, line).Read(pos);
    if (found) value.name = std::move(found->name);
    found = std::move(value);
  });
  return found;
}

// Counted first, so that the list is made to measure: grown as it goes, it
// would cost three times as much at its largest.
std::vector<std::size_t> OrderValueLines(const OwnSections& key) {
  std::size_t count = 0;
  ForEachValueLine(key, [&count](std::string_view, LineReader&, const Line&, std::size_t) { ++count; });
  std::vector<std::size_t> lines;
  lines.reserve(count);
  const std::string_view file = key.file.text;
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines_read, const Line& line, std::size_t pos) {
    ValueReader(text, lines_read, line).Read(pos);  // takes the value's further lines
    lines.push_back(static_cast<std::size_t>(text.data() - file.data()) + line.begin);
  });
  const auto before = [file](std::size_t a, std::size_t b) { return CompareValueNames(file, a, b) < 0; };
  if (!std::is_sorted(lines.begin(), lines.end(), before)) std::stable_sort(lines.begin(), lines.end(), before);
  // A name given twice: the later value's lines, as ReadValues keeps them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (kept > 0 && CompareValueNames(file, lines[kept - 1], lines[i]) == 0) --kept;
    lines[kept++] = lines[i];
  }
  lines.resize(kept);
  return lines;
}

// Read within its section, as ReadValues reads it: a last line that asks
// for more takes none of the next section's.
std::string_view ValueLinesAt(const OwnSections& key, std::size_t begin) {
  const auto sections = key.file.sections.begin();
  const auto after = std::upper_bound(sections + key.first, sections + key.end, begin,
                                      [](std::size_t at, const Section& section) { return at < section.begin; });
  const std::string_view text = std::string_view(key.file.text).substr(begin, (after - 1)->end - begin);
  LineReader lines(text);
  Line line{};
  lines.Next(line);
  ValueReader reader(text, lines, line);
  reader.Read(SkipSpace(line.content, 0));
  return reader.Raw();
}

}  // namespace user_reg
