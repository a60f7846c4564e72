#include "user_reg/text.h"

#include <cstdio>

namespace user_reg {

// One byte back from the return address lies inside the call itself.
[[gnu::noinline]] void Fail(std::uint64_t line, std::string what) {
  throw FormatError{line, std::move(what), static_cast<const char*>(__builtin_return_address(0)) - 1};
}

[[gnu::noinline]] FormatError FormatFault(std::uint64_t line, std::string what) {
  return FormatError{line, std::move(what), static_cast<const char*>(__builtin_return_address(0)) - 1};
}

bool TextUnits::NextOther(char16_t& unit) {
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

// Past a byte that stands for itself; false when it was dropped.
bool TextUnits::Plain(char16_t& unit) {
  const char c = s_[pos_];
  if (static_cast<unsigned char>(c) < 0x80) {
    ++pos_;
    unit = static_cast<char16_t>(c);
    return true;
  }
  const std::optional<char32_t> decoded = korvane::DecodeUtf8(s_, pos_);
  if (!decoded) {
    ++pos_;
    return false;
  }
  std::u16string units;
  korvane::AppendUtf16(units, *decoded);
  unit = units[0];
  if (units.size() > 1) low_surrogate_ = units[1];
  return true;
}

// At a backslash that is not the text's last byte. An escape Wine does
// not know leaves the backslash out and the byte after it as it stands.
bool TextUnits::Escape(char16_t& unit) {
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

std::u16string ReadText(std::string_view s, std::size_t& pos, char end, std::uint64_t line,
                        const char* unterminated) {
  std::u16string units;
  TextUnits reader(s, pos, end);
  for (char16_t unit; reader.Next(unit);) units.push_back(unit);
  pos = reader.Pos();
  if (pos == s.size()) Fail(line, unterminated);
  ++pos;
  return units;
}

std::string UnitsToName(const std::u16string& units, std::uint64_t line) {
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t taken = korvane::CharacterUnits(units, i);
    if (!taken) Fail(line, "name with an unpaired surrogate");
    i += taken;
  }
  return korvane::Utf16ToUtf8(units);
}

void AppendEscaped(std::u16string_view units, char delimiter1, char delimiter2, std::string& out) {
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

}  // namespace user_reg
