// UTF-8, the tool's text, checked and converted to and from the UTF-16 the
// registry stores texts in, by the tool's own code: for the Linux build,
// where no system function does it.
#ifndef KORVANE_TEXT_UNICODE_H_
#define KORVANE_TEXT_UNICODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The character that starts at `pos`, which is left past it; null when it is
// not well-formed UTF-8.
std::optional<char32_t> DecodeUtf8(std::string_view utf8, std::size_t& pos);
// Null when `utf8` is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
// From `pos` on, which starts a character.
bool IsUtf8From(std::string_view text, std::size_t pos);
// Registry names are checked on every call and are nearly always ASCII,
// which is passed over here, in the caller.
inline bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return IsUtf8From(text, i);
  return true;
}
// How many units the character at `i` takes: two for a surrogate pair, one
// for any other unit, none for a surrogate without its partner.
inline std::size_t CharacterUnits(std::u16string_view units, std::size_t i) {
  const char16_t u = units[i];
  if (u < 0xD800 || u > 0xDFFF) return 1;
  return u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF ? 2 : 0;
}
// A character as one unit, or as a surrogate pair beyond U+FFFF.
void AppendUtf16(std::u16string& out, char32_t c);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Texts as the registry keeps them: UTF-16 units, low byte first. An odd
// last byte is no unit and is left out.
std::vector<std::uint8_t> PackUtf16Le(std::u16string_view units);
std::u16string UnpackUtf16Le(const std::vector<std::uint8_t>& data);

}  // namespace korvane

#endif  // KORVANE_TEXT_UNICODE_H_
