/*
 * Implements the helpers that the user.reg reader and writer share: failures that record where
 * they were raised, reading an escaped text into UTF-16 units, turning units into a UTF-8 name,
 * and escaping units back for writing. ReadText drives TextUnits and then insists on the closing
 * character. AppendEscaped is its inverse, choosing escapes that TextUnits reads back as the same
 * units.
 */
#include "registry/posix/user_reg_text.h"

#include <cstdio>

namespace hive {

// One byte back from the return address lies inside the call itself.
[[gnu::noinline]] void Fail(std::uint64_t line, std::string what) {
  throw FormatError{line, std::move(what), static_cast<const char*>(__builtin_return_address(0)) - 1};
}

[[gnu::noinline]] FormatError Fault(std::uint64_t line, std::string what) {
  return FormatError{line, std::move(what), static_cast<const char*>(__builtin_return_address(0)) - 1};
}

std::u16string ReadText(std::string_view s, std::size_t& pos, char end, std::uint64_t line,
                        const char* unterminated) {
  std::u16string units;
  TextUnits reader(s, pos, end);
  for (char16_t unit; reader.Next(unit);) units.push_back(unit);
  pos = reader.Pos();
  // TextUnits stops either at the closing character or at the text's end. Only the first counts as
  // terminated, and the ++pos below steps past that character.
  if (pos == s.size()) Fail(line, unterminated);
  ++pos;
  return units;
}

std::string UnitsToName(const std::u16string& units, std::uint64_t line) {
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t taken = CharacterUnits(units, i);
    // A zero count fails at once, which also keeps the loop from stalling on the same unit.
    if (!taken) Fail(line, "name with an unpaired surrogate");
    i += taken;
  }
  return Utf16ToUtf8(units);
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
        // TextUnits takes up to three octal digits. So unit 1 followed by '5' is written "\0015",
        // where "\15" would read back as a different unit.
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

}  // namespace hive
