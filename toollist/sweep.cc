#include "toollist/sweep.h"

#include <algorithm>
#include <numeric>

#include "failure/failure.h"
#include "toollist/layout.h"

namespace korvane {

namespace {

// The slots among the tools key's subkeys, ascending, each once. A tools key
// that cannot be listed, or whose listing other programs kept overtaking,
// gets every number of the range probed instead, which costs time but
// misses no slot.
std::vector<int> SlotsToVisit(TRegistry& reg, const std::string& tools) {
  std::vector<int> slots;
  std::vector<std::string> names;
  if (!reg.SubkeyNames(tools, names)) {
    slots.resize(kEndSlot - kFirstSlot);
    std::iota(slots.begin(), slots.end(), kFirstSlot);
    return slots;
  }
  for (const std::string& name : names)
    if (const std::optional<int> slot = SlotNumber(name)) slots.push_back(*slot);
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

// Every slot is opened again rather than trusted from the listing: one that
// refuses full access, or has no marker, is left alone.
bool HoldsEdition(TRegistry& reg, const std::string& tools, int slot, std::int32_t edition, std::string& path) {
  FormSlotPath(path, tools, slot);
  return reg.OpenKey(path, false) && reg.ValueExists(kMarkerValue) && reg.ReadInteger(kMarkerValue) == edition;
}

}  // namespace

void Sweep(TRegistry& reg, const std::string& tools_path, std::int32_t edition) {
  DeleteEditionSlots(reg, tools_path, SlotsToVisit(reg, tools_path), edition);
}

std::vector<int> EditionSlots(TRegistry& reg, const std::string& tools_path, std::int32_t edition) {
  std::vector<int> found;
  std::string path;
  for (const int slot : SlotsToVisit(reg, tools_path))
    if (HoldsEdition(reg, tools_path, slot, edition, path)) found.push_back(slot);
  return found;
}

void DeleteEditionSlots(TRegistry& reg, const std::string& tools_path, const std::vector<int>& slots,
                        std::int32_t edition) {
  std::string path;
  for (const int slot : slots) {
    if (!HoldsEdition(reg, tools_path, slot, edition, path)) continue;
    // A slot left behind would stand beside the new entry as a duplicate.
    const std::string doomed = SlotKey(tools_path, slot);
    if (!reg.DeleteKey(doomed)) RaiseRegistryError("Failed to delete key '%s'", doomed);
  }
}

}  // namespace korvane
