// The sweep: the first step of a tool list update, which removes the entries
// that earlier runs wrote for this edition; and its two halves, for a
// removal that looks at every release before it deletes anything.
#ifndef KORVANE_TOOLLIST_SWEEP_H_
#define KORVANE_TOOLLIST_SWEEP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace korvane {

// Deletes every slot under `tools_path` whose marker is `edition`, lowest
// number first. Raises ERegistryException on a marker of the wrong form
// (slots above it are left as they are) and on a slot of this edition that
// will not go.
void Sweep(TRegistry& reg, const std::string& tools_path, std::int32_t edition);

// The slots under `tools_path` whose marker is `edition`, lowest first,
// found without changing anything. Raises where Sweep would on a marker of
// the wrong form.
std::vector<int> EditionSlots(TRegistry& reg, const std::string& tools_path, std::int32_t edition);

// Deletes those of `slots`, in their order, that hold `edition`'s marker
// when their turn comes: one that another program removed or took over
// since it was found is left alone. Raises as Sweep does.
void DeleteEditionSlots(TRegistry& reg, const std::string& tools_path, const std::vector<int>& slots,
                        std::int32_t edition);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_SWEEP_H_
