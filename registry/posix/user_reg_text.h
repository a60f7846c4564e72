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

// Never inlined, so that the site they record is the caller's own.
[[noreturn]] void Fail(std::uint64_t line, std::string what);
// The same fault, to be thrown later.
FormatError Fault(std::uint64_t line, std::string what);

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
// and without copying. Escapes give UTF-16 units, other bytes are UTF-8;
// as Wine reads them, a text is never malformed, only unterminated.
class TextUnits {
 public:
  TextUnits(std::string_view s, std::size_t pos, char end) : s_(s), pos_(pos), end_(end) {}

  // False at the closing character or the end of the text.
  bool Next(char16_t& unit) {
    if (low_surrogate_) {
      unit = low_surrogate_;
      low_surrogate_ = 0;
      return true;
    }
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == end_) return false;
      if (s_[pos_] == '\\') {
        if (pos_ + 1 == s_.size()) {
          ++pos_;
          return false;
        }
        if (Escape(unit)) return true;
      }
      // Wine drops a byte that starts no UTF-8 sequence and reads on.
      if (Plain(unit)) return true;
    }
  }

  // At the closing character, or at the end of the text when it has none.
  std::size_t Pos() const { return pos_; }

 private:
  // Past a byte that stands for itself; false when it was dropped.
  bool Plain(char16_t& unit) {
    const char c = s_[pos_];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++pos_;
      unit = static_cast<char16_t>(c);
      return true;
    }
    const std::optional<char32_t> decoded = DecodeUtf8(s_, pos_);
    if (!decoded) {
      ++pos_;
      return false;
    }
    std::u16string units;
    AppendUtf16(units, *decoded);
    unit = units[0];
    if (units.size() > 1) low_surrogate_ = units[1];
    return true;
  }

  // At a backslash that is not the text's last byte. An escape Wine does
  // not know leaves the backslash out and the byte after it as it stands.
  bool Escape(char16_t& unit) {
    const char e = s_[pos_ + 1];
    char16_t control = 0;
    switch (e) {
      case 'a': control = u'\a'; break;
      case 'b': control = u'\b'; break;
      case 'e': control = u'\x1b'; break;
      case 'f': control = u'\f'; break;
      case 'n': control = u'\n'; break;
      case 'r': control = u'\r'; break;
      case 't': control = u'\t'; break;
      case 'v': control = u'\v'; break;
      case 'x': {
        // At most four digits; any further one is a plain character, and
        // none at all leaves the x.
        pos_ += 2;
        unit = 0;
        std::size_t digits = 0;
        for (; digits < 4 && pos_ < s_.size() && HexDigit(s_[pos_]) >= 0; ++digits, ++pos_)
          unit = static_cast<char16_t>(unit * 16 + HexDigit(s_[pos_]));
        if (digits == 0) unit = u'x';
        return true;
      }
      default:
        if (e >= '0' && e <= '7') {
          pos_ += 2;
          unit = static_cast<char16_t>(e - '0');
          for (int digits = 1; digits < 3 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++digits)
            unit = static_cast<char16_t>(unit * 8 + (s_[pos_++] - '0'));
          return true;
        }
        ++pos_;
        return false;
    }
    pos_ += 2;
    unit = control;
    return true;
  }

  std::string_view s_;
  std::size_t pos_;
  char end_;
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
