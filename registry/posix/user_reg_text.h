// The text of a Wine prefix's user.reg at its smallest: lines, and names
// and texts as Wine escapes them. The reader and the writer of the file
// both speak it.
#ifndef KORVANE_REGISTRY_POSIX_USER_REG_TEXT_H_
#define KORVANE_REGISTRY_POSIX_USER_REG_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/posix/text.h"

namespace hive {

constexpr std::string_view kUserRegHeader = "WINE REGISTRY Version 2";

// Anything Wine would not have written or could not read back unchanged.
struct FormatError {
  std::uint64_t line;  // 1-based
  std::string what;
  const void* site;  // where the fault was found, for the failure report
};

// Never inlined, so that the site it records is the caller's own.
[[noreturn]] void Fail(std::uint64_t line, std::string what);

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::size_t SkipSpace(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  return pos;
}

inline bool OnlySpaceFrom(std::string_view s, std::size_t pos) { return SkipSpace(s, pos) == s.size(); }

// Reads 1 to `max_digits` hex digits at `pos`; null when there are none or
// more follow.
inline std::optional<std::uint64_t> ReadHex(std::string_view s, std::size_t& pos, std::size_t max_digits) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; pos < s.size() && HexDigit(s[pos]) >= 0; ++pos, ++digits) {
    if (digits == max_digits) return std::nullopt;
    value = value * 16 + HexDigit(s[pos]);
  }
  if (digits == 0) return std::nullopt;
  return value;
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
      std::u16string units;
      AppendUtf16(units, *decoded);
      unit = units[0];
      if (units.size() > 1) low_surrogate_ = units[1];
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
                        const char* unterminated);

// Names live in the tree as UTF-8, which cannot hold a lone surrogate.
std::string UnitsToName(const std::u16string& units, std::uint64_t line);

// As Wine escapes a name or text: non-ASCII and control units as escapes,
// the backslash and the two given delimiters behind a backslash.
void AppendEscaped(std::u16string_view units, char delimiter1, char delimiter2, std::string& out);

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_USER_REG_TEXT_H_
