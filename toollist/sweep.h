// The sweep: the first step of a tool list update, which removes the entries
// that earlier runs wrote for this edition.
#ifndef KORVANE_TOOLLIST_SWEEP_H_
#define KORVANE_TOOLLIST_SWEEP_H_

#include <cstdint>
#include <string>

#include "registry/registry.h"

namespace korvane {

// Deletes every slot under `tools_path` whose marker is `edition`, lowest
// number first. Raises ERegistryException on a marker of the wrong form
// (slots above it are left as they are) and on a slot of this edition that
// will not go.
void Sweep(TRegistry& reg, const std::string& tools_path, std::int32_t edition);

// Whether some slot under `tools_path` holds an entry of `edition`, judged
// as the sweep judges a slot: a marker of the wrong form raises as it does
// there.
bool HoldsEdition(TRegistry& reg, const std::string& tools_path, std::int32_t edition);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_SWEEP_H_
