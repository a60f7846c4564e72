// The registry's value types, as the documented API numbers them; the
// stand-in's functions and its file format both speak them.
#ifndef KORVANE_HIVE_VALUE_TYPES_H_
#define KORVANE_HIVE_VALUE_TYPES_H_

#include <cstdint>

constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr std::uint32_t REG_LINK = 6;
constexpr std::uint32_t REG_MULTI_SZ = 7;
constexpr std::uint32_t REG_QWORD = 11;

namespace hive {

// Types whose data the registry keeps as UTF-16 text, and hands out in the
// caller's code page.
constexpr bool IsStringType(std::uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace hive

#endif  // KORVANE_HIVE_VALUE_TYPES_H_
