// Unregistration, for an uninstall: the removal of an edition's entries
// from every host release, which looks at every release's tool list before
// it deletes anything.
#ifndef KORVANE_TOOLLIST_UNREGISTRATION_H_
#define KORVANE_TOOLLIST_UNREGISTRATION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// Removes this edition's entries from every release, in the fixed order,
// once every release has been looked at: a marker of the wrong form
// anywhere fails the run before anything is removed, so that an uninstall
// or an upgrade that fails leaves the installed version's entries as they
// were. A slot that will not go still fails it where it stands. Nothing is
// created, and the tool lists stay, even when they become empty.
void RunUnregistration(std::int32_t edition);

// The slots of this edition's entries in one release's tool list, found
// without changing anything; none when the tools key is absent or refuses
// full access. Raises ERegistryException on a marker of the wrong form.
std::vector<int> FindEditionEntries(const std::string& release, std::int32_t edition);

// Removes those of them that still hold this edition's marker: another
// program may have removed or taken over a slot since the look.
void RemoveEditionEntries(const std::string& release, const std::vector<int>& slots, std::int32_t edition);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_UNREGISTRATION_H_
