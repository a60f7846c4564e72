// A section's header line, read as Wine's loader reads it: the key path up
// to the first unescaped ], then, after any spaces, the key's time in
// seconds since 1970. Whatever follows the time (Wine Staging wrote a
// second number there) is no part of the key.
#ifndef KORVANE_USER_REG_HEADER_H_
#define KORVANE_USER_REG_HEADER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "user_reg/text.h"

namespace user_reg {

struct SectionHeader {
  std::u16string path;
  // Null without a number: Wine dates the key at load time.
  std::optional<std::uint32_t> seconds;
};

// `line` starts at the header's [. Null when the path has no closing ].
std::optional<SectionHeader> ReadSectionHeader(std::string_view line);
// The same header's time alone, the path read past without a copy; null
// also when it has no closing ].
std::optional<std::uint32_t> HeaderSeconds(std::string_view line);

// The units of a header's path one at a time, for comparing paths without
// copying them.
inline TextUnits HeaderPathUnits(std::string_view line) { return TextUnits(line, 1, ']'); }

}  // namespace user_reg

#endif  // KORVANE_USER_REG_HEADER_H_
