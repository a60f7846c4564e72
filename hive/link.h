// Registry links, as Wine keeps them in user.reg: a key marked #link whose
// REG_LINK value SymbolicLinkValue names its target by its full path.
#ifndef KORVANE_HIVE_LINK_H_
#define KORVANE_HIVE_LINK_H_

#include <memory>

#include "hive/tree.h"

namespace hive {

// What a found key stands for, as the registry follows links on every name
// of a path it opens: the target's place, or `slot` itself for a key that
// is no link. Null for a null `slot` or a missing target. Raises
// ERegistryException for a target outside the current user's hive, the only
// one this registry holds, and for a link reached through 32 others in a
// row (a chain too long, or one that goes round), which Wine follows no
// further.
const std::shared_ptr<Key>* FollowLinks(const std::shared_ptr<Key>* slot);

}  // namespace hive

#endif  // KORVANE_HIVE_LINK_H_
