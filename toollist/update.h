// The tool list update for one host release: remove this edition's earlier
// entries, then add one new entry in the lowest free slot.
#ifndef KORVANE_TOOLLIST_UPDATE_H_
#define KORVANE_TOOLLIST_UPDATE_H_

#include <string>

#include "toollist/settings.h"

namespace korvane {

// Does nothing when the release's tools key is absent or refuses full
// access. Raises ERegistryException on a failed value read or write, a slot
// of this edition that will not go, a full tool list, or a new slot that
// cannot be created.
void UpdateToolList(const std::string& release, const Settings& settings);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_UPDATE_H_
