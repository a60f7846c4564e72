#include "user_reg/header.h"

#include <limits>

namespace user_reg {

namespace {

// As the C library's scanf reads "%u": a sign, then decimal digits; a value
// past the unsigned long's range stands at its top, and only the low 32
// bits are kept.
std::optional<std::uint32_t> ReadSeconds(std::string_view s, std::size_t pos) {
  pos = SkipSpace(s, pos);
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
    const auto digit = static_cast<std::uint64_t>(s[pos] - '0');
    value = value > (kTop - digit) / 10 ? kTop : value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  if (negative && value != kTop) value = 0 - value;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<SectionHeader> ReadSectionHeader(std::string_view line) {
  SectionHeader header;
  TextUnits units = HeaderPathUnits(line);
  for (char16_t unit; units.Next(unit);) header.path.push_back(unit);
  if (units.Pos() >= line.size()) return std::nullopt;
  header.seconds = ReadSeconds(line, units.Pos() + 1);
  return header;
}

std::optional<std::uint32_t> HeaderSeconds(std::string_view line) {
  TextUnits units = HeaderPathUnits(line);
  for (char16_t unit; units.Next(unit);) {
  }
  if (units.Pos() >= line.size()) return std::nullopt;
  return ReadSeconds(line, units.Pos() + 1);
}

}  // namespace user_reg
