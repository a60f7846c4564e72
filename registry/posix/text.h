// Conversions between the locale's bytes (UTF-8) and the UTF-16 the
// registry stores texts in.
#ifndef KORVANE_REGISTRY_POSIX_TEXT_H_
#define KORVANE_REGISTRY_POSIX_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace hive {

// The character that starts at `pos`, which is left past it; null when it is
// not well-formed UTF-8.
std::optional<char32_t> DecodeUtf8(std::string_view utf8, std::size_t& pos);
// Null when `utf8` is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_TEXT_H_
