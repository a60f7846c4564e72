#include "registry/posix/user_reg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/posix/text.h"

namespace hive {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a FILETIME
// Windows keeps a registry tree to 512 levels; far deeper keys would run the
// recursive writer and the tree's destructor out of stack.
constexpr std::ptrdiff_t kMaxKeyDepth = 512;

constexpr std::uint32_t kSz = 1;
constexpr std::uint32_t kExpandSz = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kMultiSz = 7;

bool IsStringType(std::uint32_t type) { return type == kSz || type == kExpandSz || type == kMultiSz; }

[[noreturn]] void Fail(std::uint64_t line, std::string what) { throw FormatError{line, std::move(what)}; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t SkipSpace(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  return pos;
}

bool OnlySpaceFrom(std::string_view s, std::size_t pos) { return SkipSpace(s, pos) == s.size(); }

// Reads 1 to `max_digits` hex digits at `pos`; null when there are none or
// more follow.
std::optional<std::uint64_t> ReadHex(std::string_view s, std::size_t& pos, std::size_t max_digits) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; pos < s.size() && HexDigit(s[pos]) >= 0; ++pos, ++digits) {
    if (digits == max_digits) return std::nullopt;
    value = value * 16 + HexDigit(s[pos]);
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for no valid lead.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A tree name as UTF-16. The stand-in takes names unchecked; a byte that
// starts no valid sequence is read as the unit of its own value.
std::u16string NameToUtf16(const std::string& name) {
  if (auto units = Utf8ToUtf16(name)) return *std::move(units);
  std::u16string units;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = Utf8Length(static_cast<unsigned char>(name[i]));
    std::optional<std::u16string> one;
    if (length && i + length <= name.size()) one = Utf8ToUtf16(name.substr(i, length));
    if (one) {
      units += *one;
      i += length;
    } else {
      units.push_back(static_cast<unsigned char>(name[i++]));
    }
  }
  return units;
}

std::u16string DataToUnits(const std::vector<std::uint8_t>& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

std::vector<std::uint8_t> UnitsToData(const std::u16string& units) {
  std::vector<std::uint8_t> data;
  data.reserve(units.size() * 2);
  for (char16_t unit : units) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

struct Line {
  std::size_t begin;  // offset of the line's first byte in the file
  std::size_t end;    // offset past its line end
  std::string_view content;  // without "\n" or "\r\n"
  std::uint64_t number;
};

// Hands out a text's lines one at a time; a whole file's worth of line
// records would cost more memory than the file itself.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(Line& line) {
    if (begin_ >= text_.size()) return false;
    const std::size_t newline = text_.find('\n', begin_);
    const std::size_t end = newline == std::string_view::npos ? text_.size() : newline + 1;
    std::size_t content_end = newline == std::string_view::npos ? text_.size() : newline;
    if (newline != std::string_view::npos && content_end > begin_ && text_[content_end - 1] == '\r')
      --content_end;
    const std::string_view content = text_.substr(begin_, content_end - begin_);
    if (content.find('\0') != std::string_view::npos) Fail(number_, "NUL byte in line");
    line = {begin_, end, content, number_};
    begin_ = end;
    ++number_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t begin_ = 0;
  std::uint64_t number_ = 1;
};

// The UTF-16 units of an escaped text that starts at `pos` and ends at the
// unescaped `end` character, as Wine writes names and texts, one at a time
// and without copying. Escapes give UTF-16 units, other bytes are UTF-8.
class TextUnits {
 public:
  TextUnits(std::string_view s, std::size_t pos, char end, std::uint64_t line)
      : s_(s), pos_(pos), end_(end), line_(line) {}

  // False at the closing character or the end of the text.
  bool Next(char16_t& unit) {
    if (low_surrogate_) {
      unit = low_surrogate_;
      low_surrogate_ = 0;
      return true;
    }
    if (pos_ >= s_.size() || s_[pos_] == end_) return false;
    const char c = s_[pos_];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::optional<char32_t> decoded = DecodeUtf8(s_, pos_);
      if (!decoded) Fail(line_, "invalid UTF-8");
      if (*decoded < 0x10000) {
        unit = static_cast<char16_t>(*decoded);
      } else {
        unit = static_cast<char16_t>(0xD800 + ((*decoded - 0x10000) >> 10));
        low_surrogate_ = static_cast<char16_t>(0xDC00 + ((*decoded - 0x10000) & 0x3FF));
      }
      return true;
    }
    ++pos_;
    if (c != '\\') {
      unit = static_cast<char16_t>(c);
      return true;
    }
    if (pos_ == s_.size()) return false;
    unit = Escape(s_[pos_++]);
    return true;
  }

  // At the closing character, or at the end of the text when it has none.
  std::size_t Pos() const { return pos_; }

 private:
  char16_t Escape(char e) {
    switch (e) {
      case 'a': return u'\a';
      case 'b': return u'\b';
      case 'e': return u'\x1b';
      case 'f': return u'\f';
      case 'n': return u'\n';
      case 'r': return u'\r';
      case 't': return u'\t';
      case 'v': return u'\v';
      case '\\': case '"': case '[': case ']': return static_cast<char16_t>(e);
      case 'x': {
        // Wine reads at most four digits; any further one is a plain character.
        char16_t unit = 0;
        std::size_t digits = 0;
        for (; digits < 4 && pos_ < s_.size() && HexDigit(s_[pos_]) >= 0; ++digits, ++pos_)
          unit = static_cast<char16_t>(unit * 16 + HexDigit(s_[pos_]));
        if (digits == 0) Fail(line_, "bad escape \\x without hex digits");
        return unit;
      }
      default:
        if (e >= '0' && e <= '7') {
          char16_t unit = static_cast<char16_t>(e - '0');
          for (int digits = 1; digits < 3 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++digits)
            unit = static_cast<char16_t>(unit * 8 + (s_[pos_++] - '0'));
          return unit;
        }
        Fail(line_, std::string("bad escape \\") + e);
    }
  }

  std::string_view s_;
  std::size_t pos_;
  char end_;
  std::uint64_t line_;
  char16_t low_surrogate_ = 0;
};

// Reads an escaped text that starts at `pos` and ends at the unescaped `end`
// character; leaves `pos` past that end.
std::u16string ReadText(std::string_view s, std::size_t& pos, char end, std::uint64_t line,
                        const char* unterminated) {
  std::u16string units;
  TextUnits reader(s, pos, end, line);
  for (char16_t unit; reader.Next(unit);) units.push_back(unit);
  pos = reader.Pos();
  if (pos == s.size()) Fail(line, unterminated);
  ++pos;
  return units;
}

// Names live in the tree as UTF-8, which cannot hold a lone surrogate.
std::string UnitsToName(const std::u16string& units, std::uint64_t line) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool next_low = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (high && next_low) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Fail(line, "name with an unpaired surrogate");
    }
  }
  return Utf16ToUtf8(units);
}

// Reads one value starting at `first`, taking continuation lines from
// `lines`; `raw` spans its lines in `text`.
class ValueReader {
 public:
  ValueReader(std::string_view text, LineReader& lines, const Line& first)
      : text_(text), lines_(lines), line_(first) {}

  Value Read(std::size_t pos) {
    const Line first = line_;
    const std::string_view s = first.content;
    const std::uint64_t number = first.number;
    Value value;
    if (s[pos++] == '"')
      value.name = UnitsToName(ReadText(s, pos, '"', number, "unterminated value name"), number);
    pos = SkipSpace(s, pos);
    if (pos == s.size() || s[pos] != '=') Fail(number, "value name without =");
    pos = SkipSpace(s, pos + 1);

    const std::string_view rest = s.substr(pos);
    auto starts = [&](std::string_view tag) {
      if (rest.substr(0, tag.size()) != tag) return false;
      pos += tag.size();
      return true;
    };
    if (starts("\"") || starts("str:\"")) {
      value.type = kSz;
      ReadString(value, s, pos, number);
    } else if (starts("str(2):\"")) {
      value.type = kExpandSz;
      ReadString(value, s, pos, number);
    } else if (starts("str(7):\"")) {
      value.type = kMultiSz;
      ReadString(value, s, pos, number);
    } else if (starts("dword:")) {
      value.type = kDword;
      const auto dword = ReadHex(s, pos, 8);
      if (!dword || !OnlySpaceFrom(s, pos)) Fail(number, "bad dword");
      for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(*dword >> shift));
    } else if (starts("hex:")) {
      value.type = kBinary;
      ReadHexData(value, pos);
    } else if (starts("hex(")) {
      const auto type = ReadHex(s, pos, 8);
      if (!type || s.substr(pos, 2) != "):") Fail(number, "bad hex(type)");
      value.type = static_cast<std::uint32_t>(*type);
      ReadHexData(value, pos + 2);
    } else {
      Fail(number, "unknown value syntax");
    }
    value.raw = text_.substr(first.begin, line_.end - first.begin);
    return value;
  }


 private:
  static void ReadString(Value& value, std::string_view s, std::size_t pos, std::uint64_t number) {
    std::u16string units = ReadText(s, pos, '"', number, "unterminated string");
    if (!OnlySpaceFrom(s, pos)) Fail(number, "text after the closing quote");
    units.push_back(u'\0');  // the registry keeps texts read from a file terminated
    value.data = UnitsToData(units);
  }

  // Comma-separated bytes, two hex digits each, over as many lines as end in
  // a backslash; leaves line_ at the last line read.
  void ReadHexData(Value& value, std::size_t pos) {
    std::string_view s = line_.content;
    for (;;) {
      const std::uint64_t number = line_.number;
      pos = SkipSpace(s, pos);
      if (pos == s.size()) return;
      if (s[pos] == '\\') {
        if (!OnlySpaceFrom(s, pos + 1)) Fail(number, "text after the line continuation");
        if (!lines_.Next(line_)) Fail(number, "hex data continued past the end of the file");
        s = line_.content;
        pos = 0;
        continue;
      }
      const int high = HexDigit(s[pos]);
      const int low = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
      if (high < 0 || low < 0 || (pos + 2 < s.size() && HexDigit(s[pos + 2]) >= 0))
        Fail(number, "bad hex byte");
      value.data.push_back(static_cast<std::uint8_t>(high * 16 + low));
      pos = SkipSpace(s, pos + 2);
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
      } else if (pos < s.size() && s[pos] != '\\') {
        Fail(number, "bad hex data");
      }
    }
  }

  std::string_view text_;
  LineReader& lines_;
  Line line_;
};

// The path of a section header line's key, one name per part; empty for
// the root's section.
std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  if (path.empty()) return parts;
  for (std::size_t start = 0;;) {
    const std::size_t stop = std::min(path.find(u'\\', start), path.size());
    parts.push_back(path.substr(start, stop - start));
    if (stop == path.size()) return parts;
    start = stop + 1;
  }
}

// Where a section's header line starts: past the blank lines it owns.
std::size_t HeaderStart(std::string_view text, const Section& section) {
  std::size_t at = section.begin;
  while (at < section.end && IsSpace(text[at])) ++at;
  return at;
}

std::string_view LineAt(std::string_view text, std::size_t begin) {
  const std::size_t newline = text.find('\n', begin);
  std::string_view line = text.substr(begin, newline == std::string_view::npos ? std::string_view::npos : newline - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::uint64_t LineNumberAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The units of a section's key path, read straight from its header line;
// a backslash separates names.
TextUnits PathUnits(std::string_view text, const Section& section) {
  return TextUnits(LineAt(text, HeaderStart(text, section)), 1, ']', 0);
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

std::size_t CountSectionLines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] != '\n' && IsSpace(text[at])) ++at;
    if (at < text.size() && text[at] == '[') ++count;
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  return count;
}

// Checks a whole file and lists its sections. Keys are not made here:
// most keys of a big file are never reached by a run, and a tree of them
// would cost many times the file's size.
class Parser {
 public:
  Parser(LoadedFile& file, Hive& hive) : text_(file.text), file_(file), hive_(hive), lines_(text_) {}

  void Run() {
    file_.sections.reserve(CountSectionLines(text_));
    Line line{};
    if (!lines_.Next(line) || line.content != kHeader)
      Fail(1, "first line is not \"WINE REGISTRY Version 2\"");
    std::size_t blank_begin = std::string::npos;
    while (lines_.Next(line)) {
      const std::size_t pos = SkipSpace(line.content, 0);
      if (pos == line.content.size()) {
        if (blank_begin == std::string::npos) blank_begin = line.begin;
        continue;
      }
      const char c = line.content[pos];
      if (c == '[') {
        // The blank lines before a header go with its section, as Wine
        // writes one before each section.
        const std::size_t begin = blank_begin != std::string::npos ? blank_begin : line.begin;
        CloseSection(begin);
        OpenSection(line, pos, begin);
        blank_begin = std::string::npos;
        continue;
      }
      blank_begin = std::string::npos;
      if (c == ';') continue;
      if (c == '#') {
        if (in_section_) KeyOption(line, pos);
        else GlobalOption(line, pos);
      } else if (c == '@' || c == '"') {
        if (!in_section_) Fail(line.number, "value before the first section");
        ValueReader(text_, lines_, line).Read(pos);
      } else {
        Fail(line.number, "unrecognized line");
      }
    }
    CloseSection(text_.size());
  }

 private:
  void CloseSection(std::size_t end) {
    if (!in_section_) {
      hive_.preamble = std::string(text_.substr(0, end));
      return;
    }
    file_.sections.back().end = end;
  }

  void OpenSection(const Line& line, std::size_t pos, std::size_t begin) {
    const std::string_view s = line.content;
    ++pos;
    const std::u16string path = ReadText(s, pos, ']', line.number, "section line without closing ]");
    pos = SkipSpace(s, pos);
    if (pos < s.size()) {
      std::uint64_t seconds = 0;
      std::size_t digits = 0;
      for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits)
        seconds = seconds * 10 + static_cast<std::uint64_t>(s[pos] - '0');
      if (digits == 0 || digits > 10 || seconds > 0xFFFFFFFFu || !OnlySpaceFrom(s, pos))
        Fail(line.number, "broken section line");
    }
    if (std::count(path.begin(), path.end(), u'\\') + 1 > kMaxKeyDepth)
      Fail(line.number, "key nested deeper than 512 levels");
    for (const std::u16string& name : SplitPath(path)) {
      if (name.empty()) Fail(line.number, "empty key name in section path");
      UnitsToName(name, line.number);
    }
    file_.sections.push_back(Section{begin, begin});
    in_section_ = true;
  }

  void GlobalOption(const Line& line, std::size_t pos) {
    const std::string_view option = line.content.substr(pos);
    constexpr std::string_view kArch = "#arch=";
    if (option.substr(0, kArch.size()) != kArch) return;
    const std::string_view arch = option.substr(kArch.size());
    if (arch != "win32" && arch != "win64") Fail(line.number, "unknown #arch");
  }

  void KeyOption(const Line& line, std::size_t pos) {
    const std::string_view s = line.content;
    const std::string_view option = s.substr(pos);
    if (option.substr(0, 6) == "#time=") {
      std::size_t at = pos + 6;
      const auto time = ReadHex(s, at, 16);
      if (!time || !OnlySpaceFrom(s, at)) Fail(line.number, "bad #time option");
      return;
    }
    if (option.substr(0, 7) == "#class=") {
      std::size_t at = pos + 7;
      if (at == s.size() || s[at] != '"') Fail(line.number, "bad #class option");
      ++at;
      ReadText(s, at, '"', line.number, "unterminated #class");
      if (!OnlySpaceFrom(s, at)) Fail(line.number, "bad #class option");
    }
  }

  std::string_view text_;
  LoadedFile& file_;
  Hive& hive_;
  LineReader lines_;
  bool in_section_ = false;
};

// The time of the key a section is the first of: as Wine, #time= wins over
// the header's time, and the load time stands in for both.
std::uint64_t SectionTime(std::string_view text, const Section& section) {
  const std::size_t header = HeaderStart(text, section);
  const std::string_view head = LineAt(text, header);
  std::size_t pos = 1;
  ReadText(head, pos, ']', 0, "");
  pos = SkipSpace(head, pos);
  std::optional<std::uint64_t> header_time;
  if (pos < head.size()) {
    std::uint64_t seconds = 0;
    for (; pos < head.size() && head[pos] >= '0' && head[pos] <= '9'; ++pos)
      seconds = seconds * 10 + static_cast<std::uint64_t>(head[pos] - '0');
    header_time = seconds * kTicksPerSecond + kUnixEpochTicks;
  }
  LineReader lines(text.substr(header, section.end - header));
  Line line{};
  lines.Next(line);
  while (lines.Next(line)) {
    const std::size_t at = SkipSpace(line.content, 0);
    if (line.content.substr(at, 6) != "#time=") continue;
    std::size_t digits = at + 6;
    if (const auto time = ReadHex(line.content, digits, 16)) return *time;
  }
  return header_time ? *header_time : Now();
}

std::string_view TextOf(const LoadedFile& file, const Section& section) {
  return std::string_view(file.text).substr(section.begin, section.end - section.begin);
}

// As Wine escapes a name or text: non-ASCII and control units as escapes,
// the backslash and the two given delimiters behind a backslash.
void AppendEscaped(const std::u16string& units, char delimiter1, char delimiter2, std::string& out) {
  static constexpr char kCEscapes[] = ".......abtnvfr.............e....";
  char buffer[16];
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool has_next = i + 1 < units.size();
    const char16_t next = has_next ? units[i + 1] : u'\0';
    if (unit > 127) {
      // Four digits when a hex digit follows, so that it is not read as one.
      const bool pad = has_next && next < 128 && HexDigit(static_cast<char>(next)) >= 0;
      std::snprintf(buffer, sizeof buffer, pad ? "\\x%04x" : "\\x%x", static_cast<unsigned>(unit));
      out += buffer;
    } else if (unit < 32) {
      if (kCEscapes[unit] != '.') {
        out += '\\';
        out += kCEscapes[unit];
      } else {
        const bool pad = has_next && next >= '0' && next <= '7';
        std::snprintf(buffer, sizeof buffer, pad ? "\\%03o" : "\\%o", static_cast<unsigned>(unit));
        out += buffer;
      }
    } else {
      const char c = static_cast<char>(unit);
      if (c == '\\' || c == delimiter1 || c == delimiter2) out += '\\';
      out += c;
    }
  }
}

void AppendPath(const Key& key, std::string& out) {
  if (key.parent && key.parent->parent) {
    AppendPath(*key.parent, out);
    out += "\\\\";
  }
  AppendEscaped(NameToUtf16(key.name), '[', ']', out);
}

// As Wine's dump_value, line wrapping of hex data included.
void AppendValue(const Value& value, std::string& out) {
  std::size_t column;
  if (!value.name.empty()) {
    const std::size_t start = out.size();
    out += '"';
    AppendEscaped(NameToUtf16(value.name), '"', '"', out);
    out += "\"=";
    column = out.size() - start;
  } else {
    out += "@=";
    column = 2;
  }

  const std::vector<std::uint8_t>& data = value.data;
  char buffer[32];
  // Only properly terminated texts are written as text.
  if (IsStringType(value.type) && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 &&
      data[data.size() - 2] == 0) {
    if (value.type != kSz) {
      std::snprintf(buffer, sizeof buffer, "str(%x):", static_cast<unsigned>(value.type));
      out += buffer;
    }
    std::u16string units = DataToUnits(data);
    units.pop_back();
    out += '"';
    AppendEscaped(units, '"', '"', out);
    out += "\"\n";
    return;
  }
  if (value.type == kDword && data.size() == 4) {
    const unsigned dword = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x\n", dword);
    out += buffer;
    return;
  }

  std::snprintf(buffer, sizeof buffer, value.type == kBinary ? "hex:" : "hex(%x):",
                static_cast<unsigned>(value.type));
  out += buffer;
  column += std::string_view(buffer).size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
    out += buffer;
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      if (++column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

bool HasOption(const Key& key, std::string_view prefix) {
  for (const std::string& option : key.options) {
    const std::string_view s(option);
    if (s.substr(SkipSpace(s, 0), prefix.size()) == prefix) return true;
  }
  return false;
}

// Wine writes a section for a key with values, without subkeys, with a
// class, or that is a link; other keys appear only in their subkeys' paths.
// The root always exists, so an empty one needs no section to stand for it.
bool NeedsSection(const Key& key) {
  return !Values(key).empty() || (!HasSubkeys(key) && key.parent) || HasOption(key, "#class=") ||
         HasOption(key, "#link");
}

// Hands the written text on in pieces of about a megabyte: the file is
// never held twice in memory.
class Output {
 public:
  explicit Output(const std::function<bool(std::string_view)>& write) : write_(write) {
    text_.reserve(kPiece + kPiece / 4);
  }

  std::string& Text() { return text_; }
  bool Ok() const { return ok_; }

  // After each section: passes the text on once a piece is full.
  void Pass(bool all = false) {
    if (text_.empty() || (!all && text_.size() < kPiece)) return;
    last_ = text_.back();
    ok_ = ok_ && write_(text_);
    text_.clear();
  }

  // A file's last line may lack its line end; what follows starts a new line.
  void StartLine() {
    const char last = text_.empty() ? last_ : text_.back();
    if (last != '\n') text_ += '\n';
  }

  // Loaded sections, byte for byte; runs that lie together in the file are
  // passed on in one piece.
  void Sections(const LoadedFile& file, std::size_t first, std::size_t end) {
    while (first < end) {
      std::size_t last = first;
      while (last + 1 < end && file.sections[last + 1].begin == file.sections[last].end) ++last;
      StartLine();
      const Section run{file.sections[first].begin, file.sections[last].end};
      if (run.end - run.begin < kPiece) {
        text_ += TextOf(file, run);
      } else {
        Pass(true);
        last_ = file.text[run.end - 1];
        ok_ = ok_ && write_(TextOf(file, run));
      }
      Pass();
      first = last + 1;
    }
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  const std::function<bool(std::string_view)>& write_;
  std::string text_;
  char last_ = '\n';
  bool ok_ = true;
};

void AppendSection(const Key& key, std::string& out) {
  out += "\n[";
  if (key.parent) AppendPath(key, out);
  // Subtracted unsigned: the signed result wherever that is defined, and no
  // overflow for a time read from a file past 2^63.
  const auto since_1970 = static_cast<std::int64_t>(key.modified - static_cast<std::uint64_t>(kUnixEpochTicks));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "] %u\n#time=%x%08x\n", static_cast<unsigned>(since_1970 / kTicksPerSecond),
                static_cast<unsigned>(key.modified >> 32), static_cast<unsigned>(key.modified & 0xFFFFFFFFu));
  out += buffer;
  for (const std::string& option : key.options) out += option + '\n';
  for (const Value& value : Values(key)) {
    if (value.raw.empty()) {
      AppendValue(value, out);
    } else {
      out += value.raw;
      if (out.back() != '\n') out += '\n';
    }
  }
}

// The first of the key's subtree sections, from `from` on, whose key sorts
// at or after `name` below it.
std::size_t SubtreeSectionFrom(const Key& key, std::size_t from, const std::string& name) {
  const std::u16string units = NameUnits(name);
  std::size_t low = from;
  std::size_t high = key.end_section;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (CompareNameUnits(SectionPath(*key.file, key.file->sections[middle])[key.depth], units) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void AppendKey(const Key& key, Output& out) {
  if (key.volatile_key || key.deleted) return;
  const bool kept = key.had_section && !key.dirty;
  if (kept) {
    out.Sections(*key.file, key.first_section, key.own_end);
  } else if (NeedsSection(key)) {
    out.StartLine();
    AppendSection(key, out.Text());
    out.Pass();
  }
  // Subkeys still only in the file go out as their sections, between the
  // ones made so far.
  std::size_t next = key.own_end;
  for (const auto& sub : key.subkeys) {
    if (key.subkeys_pending) {
      const bool from_file = sub->file == key.file && sub->end_section > sub->first_section;
      const std::size_t at = from_file ? sub->first_section : SubtreeSectionFrom(key, next, sub->name);
      out.Sections(*key.file, next, at);
      next = from_file ? sub->end_section : at;
    }
    AppendKey(*sub, out);
  }
  if (key.subkeys_pending) out.Sections(*key.file, next, key.end_section);
}

}  // namespace

void ParseUserReg(std::string text, Hive& out) {
  auto file = std::make_shared<LoadedFile>();
  file->text = std::move(text);
  Parser(*file, out).Run();
  OrderSections(*file);
  RefuseKeysSpelledTwoWays(*file);
  // The root's own sections have no key name and come first.
  Key& root = *out.root;
  root.file = file.get();
  root.end_section = file->sections.size();
  while (root.own_end < root.end_section && SectionPath(*file, file->sections[root.own_end]).empty()) ++root.own_end;
  root.had_section = root.own_end > 0;
  root.values_pending = root.had_section;
  root.subkeys_pending = root.own_end < root.end_section;
  if (root.had_section) ReadKeyHead(root);
  out.file = std::move(file);
}

std::vector<std::u16string> SectionPath(const LoadedFile& file, const Section& section) {
  const std::string_view head = LineAt(file.text, HeaderStart(file.text, section));
  std::size_t pos = 1;
  return SplitPath(ReadText(head, pos, ']', 0, ""));
}

void ReadKeyHead(Key& key) {
  const LoadedFile& file = *key.file;
  if (!key.had_section) {
    const auto sections = file.sections.begin();
    const auto first = std::min_element(sections + key.first_section, sections + key.end_section,
                                        [](const Section& a, const Section& b) { return a.begin < b.begin; });
    key.modified = SectionTime(file.text, *first);
    return;
  }
  key.modified = SectionTime(file.text, file.sections[key.first_section]);
  for (std::size_t i = key.first_section; i < key.own_end; ++i) {
    LineReader lines(TextOf(file, file.sections[i]));
    Line line{};
    while (lines.Next(line)) {
      const std::string_view s = line.content;
      const std::size_t pos = SkipSpace(s, 0);
      if (pos == s.size() || s[pos] != '#' || s.substr(pos, 6) == "#time=") continue;
      // A CR at the end belongs to the line end: kept, it would pair with
      // the LF written after the option and be gone on the next read.
      std::string_view text = s;
      while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      key.options.emplace_back(text);
    }
  }
}

namespace {

// Calls `visit` with each value line of a loaded key's sections, its text and
// the reader it came from, which a ValueReader takes on from there.
void ForEachValueLine(const Key& key,
                      const std::function<void(std::string_view, LineReader&, const Line&, std::size_t)>& visit) {
  for (std::size_t i = key.first_section; i < key.own_end; ++i) {
    const std::string_view text = TextOf(*key.file, key.file->sections[i]);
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

void ReadSectionValues(const Key& key) {
  std::vector<Value> values;
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines, const Line& line, std::size_t pos) {
    values.push_back(ValueReader(text, lines, line).Read(pos));
  });
  const auto before = [](const Value& a, const Value& b) { return CompareNames(a.name, b.name) < 0; };
  if (!std::is_sorted(values.begin(), values.end(), before)) std::stable_sort(values.begin(), values.end(), before);
  // A name given twice: the later value, under the first spelling, as when
  // it is set again.
  key.values.clear();
  key.values.reserve(values.size());
  for (Value& value : values) {
    if (!key.values.empty() && SameName(key.values.back().name, value.name)) {
      value.name = std::move(key.values.back().name);
      key.values.back() = std::move(value);
    } else {
      key.values.push_back(std::move(value));
    }
  }
}

std::optional<Value> FindSectionValue(const Key& key, std::string_view name) {
  std::optional<Value> found;
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines, const Line& line, std::size_t pos) {
    std::string value_name;
    if (line.content[pos] == '"') {
      std::size_t at = pos + 1;
      value_name = UnitsToName(ReadText(line.content, at, '"', line.number, ""), line.number);
    }
    if (!SameName(value_name, name)) return;
    Value value = ValueReader(text, lines, line).Read(pos);
    if (found) value.name = std::move(found->name);
    found = std::move(value);
  });
  return found;
}

std::optional<ValueSummary> SummarizeSectionValues(const Key& key) {
  ValueSummary summary;
  std::string previous;
  bool ordered = true;
  ForEachValueLine(key, [&](std::string_view text, LineReader& lines, const Line& line, std::size_t pos) {
    Value value = ValueReader(text, lines, line).Read(pos);
    ordered = ordered && (summary.count == 0 || CompareNames(previous, value.name) < 0);
    ++summary.count;
    summary.longest_name = std::max(summary.longest_name, value.name.size());
    summary.longest_data = std::max(summary.longest_data, value.data.size());
    previous = std::move(value.name);
  });
  if (!ordered) return std::nullopt;
  return summary;
}

bool WriteUserReg(const Hive& hive, const std::function<bool(std::string_view)>& write) {
  Output out(write);
  out.Text() = hive.preamble.empty() ? std::string(kHeader) + "\n" : hive.preamble;
  if (hive.root) AppendKey(*hive.root, out);
  out.Pass(true);
  return out.Ok();
}

std::string SerializeUserReg(const Hive& hive) {
  std::string text;
  WriteUserReg(hive, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace hive
