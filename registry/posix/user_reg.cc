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

[[noreturn]] void Fail(int line, std::string what) { throw FormatError{line, std::move(what)}; }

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
  int number;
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
  int number_ = 1;
};

// Reads an escaped text that starts at `pos` and ends at the unescaped `end`
// character, as Wine writes names and texts; leaves `pos` past that end.
// Escapes give UTF-16 units, other bytes are UTF-8.
std::u16string ReadText(std::string_view s, std::size_t& pos, char end, int line,
                        const char* unterminated) {
  std::u16string units;
  while (pos < s.size() && s[pos] != end) {
    const char c = s[pos];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = Utf8Length(static_cast<unsigned char>(c));
      std::optional<std::u16string> decoded;
      if (length && pos + length <= s.size()) decoded = Utf8ToUtf16(std::string(s.substr(pos, length)));
      if (!decoded) Fail(line, "invalid UTF-8");
      units += *decoded;
      pos += length;
      continue;
    }
    ++pos;
    if (c != '\\') {
      units.push_back(static_cast<char16_t>(c));
      continue;
    }
    if (pos == s.size()) break;
    const char e = s[pos++];
    switch (e) {
      case 'a': units.push_back(u'\a'); break;
      case 'b': units.push_back(u'\b'); break;
      case 'e': units.push_back(u'\x1b'); break;
      case 'f': units.push_back(u'\f'); break;
      case 'n': units.push_back(u'\n'); break;
      case 'r': units.push_back(u'\r'); break;
      case 't': units.push_back(u'\t'); break;
      case 'v': units.push_back(u'\v'); break;
      case '\\': case '"': case '[': case ']': units.push_back(static_cast<char16_t>(e)); break;
      case 'x': {
        // Wine reads at most four digits; any further one is a plain character.
        char16_t unit = 0;
        std::size_t digits = 0;
        for (; digits < 4 && pos < s.size() && HexDigit(s[pos]) >= 0; ++digits, ++pos)
          unit = static_cast<char16_t>(unit * 16 + HexDigit(s[pos]));
        if (digits == 0) Fail(line, "bad escape \\x without hex digits");
        units.push_back(unit);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          char16_t unit = static_cast<char16_t>(e - '0');
          for (int digits = 1; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++digits)
            unit = static_cast<char16_t>(unit * 8 + (s[pos++] - '0'));
          units.push_back(unit);
          break;
        }
        Fail(line, std::string("bad escape \\") + e);
    }
  }
  if (pos == s.size()) Fail(line, unterminated);
  ++pos;
  return units;
}

// Names live in the tree as UTF-8, which cannot hold a lone surrogate.
std::string UnitsToName(const std::u16string& units, int line) {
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
    const int number = first.number;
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
  static void ReadString(Value& value, std::string_view s, std::size_t pos, int number) {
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
      const int number = line_.number;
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

// Reads a whole file into a hive. Values are checked here but stay in the
// text until first asked for (ReadSectionValues): most keys of a big file are
// never looked at by a run, and decoded values would cost several times the
// file's size in memory.
class Parser {
 public:
  Parser(std::string_view text, Hive& hive) : text_(text), hive_(hive), lines_(text) {}

  void Run() {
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
        if (section_) KeyOption(line, pos);
        else GlobalOption(line, pos);
      } else if (c == '@' || c == '"') {
        if (!section_) Fail(line.number, "value before the first section");
        ValueReader(text_, lines_, line).Read(pos);
        section_->key->values_pending = true;
      } else {
        Fail(line.number, "unrecognized line");
      }
    }
    CloseSection(text_.size());
  }

 private:
  struct Section {
    std::shared_ptr<Key> key;
    std::size_t begin;
    bool first;  // the key's first section in the file
    std::optional<std::uint64_t> header_time;
    std::optional<std::uint64_t> time_option;
  };

  void CloseSection(std::size_t end) {
    if (!section_) {
      hive_.preamble = std::string(text_.substr(0, end));
      return;
    }
    Key& key = *section_->key;
    const std::string_view text = text_.substr(section_->begin, end - section_->begin);
    if (section_->first) {
      key.section = text;
    } else {
      // A key given twice keeps both sections, one after the other.
      auto merged = std::make_shared<std::string>(key.section);
      merged->append(text);
      key.merged_section = merged;
      key.section = *merged;
    }
    if (section_->first) {
      // As Wine: #time= wins over the header's time, the load time stands
      // in for both; keys only implied by the path take their child's time.
      key.modified = section_->time_option   ? *section_->time_option
                     : section_->header_time ? *section_->header_time
                                             : Now();
      for (Key* up = key.parent; up && up->parent && !up->had_section && up->modified == 0; up = up->parent)
        up->modified = key.modified;
    }
    section_.reset();
  }

  void OpenSection(const Line& line, std::size_t pos, std::size_t begin) {
    const std::string_view s = line.content;
    ++pos;
    const std::u16string path = ReadText(s, pos, ']', line.number, "section line without closing ]");
    pos = SkipSpace(s, pos);
    std::optional<std::uint64_t> header_time;
    if (pos < s.size()) {
      std::uint64_t seconds = 0;
      std::size_t digits = 0;
      for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits)
        seconds = seconds * 10 + static_cast<std::uint64_t>(s[pos] - '0');
      if (digits == 0 || digits > 10 || seconds > 0xFFFFFFFFu || !OnlySpaceFrom(s, pos))
        Fail(line.number, "broken section line");
      header_time = seconds * kTicksPerSecond + kUnixEpochTicks;
    }

    std::shared_ptr<Key> key = hive_.root;
    if (!path.empty()) {
      if (std::count(path.begin(), path.end(), u'\\') + 1 > kMaxKeyDepth)
        Fail(line.number, "key nested deeper than 512 levels");
      std::size_t start = 0;
      for (;;) {
        std::size_t stop = path.find(u'\\', start);
        if (stop == std::u16string::npos) stop = path.size();
        if (stop == start) Fail(line.number, "empty key name in section path");
        const std::string name = UnitsToName(path.substr(start, stop - start), line.number);
        std::shared_ptr<Key> sub = FindSubkey(*key, name);
        // Kept sections are written in the tree's order, not the file's: a key
        // spelled two ways could come back spelled the other way.
        if (sub && sub->name != name) Fail(line.number, "key spelled two ways");
        key = sub ? sub : AddSubkey(*key, name);
        if (stop == path.size()) break;
        start = stop + 1;
      }
    }
    section_ = Section{key, begin, !key->had_section, header_time, std::nullopt};
    key->had_section = true;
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
      if (!section_->time_option) section_->time_option = *time;
      return;
    }
    if (option.substr(0, 7) == "#class=") {
      std::size_t at = pos + 7;
      if (at == s.size() || s[at] != '"') Fail(line.number, "bad #class option");
      ++at;
      ReadText(s, at, '"', line.number, "unterminated #class");
      if (!OnlySpaceFrom(s, at)) Fail(line.number, "bad #class option");
    }
    // A CR at the end belongs to the line end: kept, it would pair with the LF
    // written after the option and be gone on the next read.
    std::string_view text = s;
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    section_->key->options.emplace_back(text);
  }

  std::string_view text_;
  Hive& hive_;
  LineReader lines_;
  std::optional<Section> section_;
};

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
  return !Values(key).empty() || (key.subkeys.empty() && key.parent) || HasOption(key, "#class=") ||
         HasOption(key, "#link");
}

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

void AppendKey(const Key& key, std::string& out) {
  if (key.volatile_key || key.deleted) return;
  const bool kept = key.had_section && !key.dirty;
  if (kept || NeedsSection(key)) {
    // A file's last line may lack its line end; what follows starts a new line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (kept) out += key.section;
    else AppendSection(key, out);
  }
  for (const auto& sub : key.subkeys) AppendKey(*sub, out);
}

}  // namespace

void ParseUserReg(std::string text, Hive& out) {
  out.source = std::move(text);
  Parser(out.source, out).Run();
}

void ReadSectionValues(const Key& key) {
  LineReader lines(key.section);
  Line line{};
  while (lines.Next(line)) {
    const std::size_t pos = SkipSpace(line.content, 0);
    if (pos == line.content.size()) continue;
    const char c = line.content[pos];
    if (c == '@' || c == '"') SetValueIn(key.values, ValueReader(key.section, lines, line).Read(pos));
  }
}

std::string SerializeUserReg(const Hive& hive) {
  std::string out = hive.preamble.empty() ? std::string(kHeader) + "\n" : hive.preamble;
  // Mostly the file as read: room for it up front spares the copies of
  // growing a string of many megabytes.
  out.reserve(hive.source.size() + hive.source.size() / 16 + 4096);
  if (hive.root) AppendKey(*hive.root, out);
  return out;
}

}  // namespace hive
