// The text of a Wine prefix's user.reg at its smallest: lines, and names
// and texts as Wine escapes them. The reader and the writer of the file
// both speak it.
#ifndef KORVANE_USER_REG_TEXT_H_
#define KORVANE_USER_REG_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace user_reg {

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
FormatError FormatFault(std::uint64_t line, std::string what);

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

struct Line {
  std::size_t begin;  // offset of the line's first byte in the file
  std::size_t end;    // offset past its line end
  std::string_view content;  // without "\n" or "\r\n"
  std::uint64_t number;
};

// The line that starts at `begin`, without its line end: the "\n" and a
// CR just before it. A CR that ends a text without a last "\n" stays, as
// Wine reads it.
struct LineExtent {
  std::string_view content;
  std::size_t end;  // past the line end
};
inline LineExtent LineFrom(std::string_view text, std::size_t begin) {
  const std::size_t newline = text.find('\n', begin);
  if (newline == std::string_view::npos) return {text.substr(begin), text.size()};
  const std::size_t content_end = newline > begin && text[newline - 1] == '\r' ? newline - 1 : newline;
  return {text.substr(begin, content_end - begin), newline + 1};
}

// Hands out a text's lines one at a time; a whole file's worth of line
// records would cost more memory than the file itself.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(Line& line) {
    if (begin_ >= text_.size()) return false;
    const auto [content, end] = LineFrom(text_, begin_);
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

  // False at the closing character or the end of the text. A plain ASCII
  // byte, nearly every byte of a file, is taken here without a call.
  bool Next(char16_t& unit) {
    if (!low_surrogate_ && pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != end_ && c != '\\' && static_cast<unsigned char>(c) < 0x80) {
        ++pos_;
        unit = static_cast<char16_t>(c);
        return true;
      }
    }
    return NextOther(unit);
  }

  // At the closing character, or at the end of the text when it has none.
  std::size_t Pos() const { return pos_; }

 private:
  bool NextOther(char16_t& unit);
  bool Plain(char16_t& unit);
  bool Escape(char16_t& unit);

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

}  // namespace user_reg

#endif  // KORVANE_USER_REG_TEXT_H_
