/*
 * Removes an edition's entries in two passes: every release is looked at first, and deletion
 * starts only after all lookups return, so a raise while looking changes no list. Each pass opens
 * its own registry object.
 */
#include "toollist/unregistration.h"

#include <array>

#include "toollist/layout.h"
#include "toollist/on_tool_list.h"
#include "toollist/sweep.h"

namespace korvane {

void RunUnregistration(std::int32_t edition) {
  std::array<std::vector<int>, kReleaseKeys.size()> found;
  for (std::size_t i = 0; i < kReleaseKeys.size(); ++i) found[i] = FindEditionEntries(kReleaseKeys[i], edition);
  for (std::size_t i = 0; i < kReleaseKeys.size(); ++i) RemoveEditionEntries(kReleaseKeys[i], found[i], edition);
}

std::vector<int> FindEditionEntries(const std::string& release, std::int32_t edition) {
  std::vector<int> slots;
  OnToolList(release, [&](TRegistry& reg, const std::string& tools) { slots = EditionSlots(reg, tools, edition); });
  return slots;
}

void RemoveEditionEntries(const std::string& release, const std::vector<int>& slots, std::int32_t edition) {
  // Nothing was found in this release, so its tools key is not opened again.
  if (slots.empty()) return;
  OnToolList(release, [&](TRegistry& reg, const std::string& tools) { DeleteEditionSlots(reg, tools, slots, edition); });
}

}  // namespace korvane
