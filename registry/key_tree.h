// A key's subkeys listed and a key's subtree removed, through the registry
// functions alone: TRegistry's way, and the registry floor benchmark's, which
// has to make the same calls.
#ifndef KORVANE_REGISTRY_KEY_TREE_H_
#define KORVANE_REGISTRY_KEY_TREE_H_

#include <vector>

#include "registry/winreg_api.h"

namespace korvane {

// The key's subkey names in the registry's order. An index walks past a
// subkey that moves to a lower index while it runs, so a pass counts only
// when the key's subkey count and time of last change are the same after
// it as before. The count bounds the calls, so a key without subkeys costs
// no enumeration. False, with no names, when the key cannot be listed or
// no pass held still.
bool ListSubkeys(HKEY key, std::vector<RegName>& names);

// Removes a key's subtree below `parent`, deepest first; the subkeys go from
// the highest index down, as the listing gave them. Names stay in the
// registry's own text, so that each is the key's true name. The removal of
// `name` itself is tried even when it cannot be opened and listed; true
// when it went. The walk keeps its levels on the heap, not the stack:
// Wine keeps chains of keys of any depth, and its own RegDeleteTree, which
// calls itself for each level, would run out of stack as a walk by calls
// does.
bool DeleteTree(HKEY parent, const RegChar* name);

}  // namespace korvane

#endif  // KORVANE_REGISTRY_KEY_TREE_H_
