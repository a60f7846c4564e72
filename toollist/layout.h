// Where the host keeps its per-user tool list and what one of our entries
// holds. These texts are the host's own: they must not change.
#ifndef KORVANE_TOOLLIST_LAYOUT_H_
#define KORVANE_TOOLLIST_LAYOUT_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

constexpr const char* kProfessionalPath = "\\SOFTWARE\\MapInfo\\MapInfo\\Professional\\";

// Visited in this order; not a numeric range.
constexpr std::array<const char*, 7> kReleaseKeys = {"1000", "1050", "1100", "1150",
                                                     "1200", "1250", "1500"};

constexpr int kFirstSlot = 10000;
constexpr int kEndSlot = 30000;  // first number that is not a slot

constexpr const char* kTitleValue = "Title";
constexpr const char* kDescriptionValue = "Description";
constexpr const char* kOwnerValue = "Owner";
constexpr const char* kAutoloadValue = "Autoload";
constexpr const char* kLocationValue = "Location";
constexpr const char* kMarkerValue = "OrlindeKey";

constexpr const char* kTitlePrefix = "Korvane ";
constexpr const char* kDescription = "Network Analysis System";
constexpr const char* kOwner = "USER_DEFINED";
constexpr const char* kProgramFile = "\\korvane5.mbx";

inline std::string ToolsPath(const std::string& release) {
  return kProfessionalPath + release + "\\tools\\";
}
// The tools key as failure reports name it: without the trailing backslash.
inline std::string ToolsKeyInReport(const std::string& tools_path) {
  return tools_path.substr(0, tools_path.size() - 1);
}
// The slot a subkey name stands for: exactly the five digits that
// FormSlotPath writes for a number of the range. A leading zero, a sign, a
// blank or any other spelling of the same number names some other key.
inline std::optional<int> SlotNumber(std::string_view name) {
  if (name.size() != 5) return std::nullopt;
  int number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < kFirstSlot || number >= kEndSlot) return std::nullopt;
  return number;
}
// Writes the slot path into `out`; reusing one buffer keeps the paths of a
// sweep (all 20,000 when it has to probe) from costing an allocation each.
inline void FormSlotPath(std::string& out, const std::string& tools_path, int slot) {
  out.assign(tools_path);
  out += std::to_string(slot);
  out += '\\';
}
// The slot's key as a deletion takes it and a failure report names it:
// without the trailing backslash.
inline std::string SlotKey(const std::string& tools_path, int slot) {
  return tools_path + std::to_string(slot);
}

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_LAYOUT_H_
