// What a test has the stand-in's functions meet, where the real registry
// would meet it through rights or policies the stand-in does not model, or
// through another program at work on the same keys. The functions consult a
// hook only through a mount that carries one; the programs mount none, and
// only tests implement it.
#ifndef KORVANE_HIVE_FAULT_HOOK_H_
#define KORVANE_HIVE_FAULT_HOOK_H_

#include <string_view>

#include "hive/tree.h"

namespace hive {

enum class Fault : unsigned {
  kFullAccess = 1,  // what needs more than read fails: such opens, deletion
  kDelete = 2,      // deleting the key fails
  kNewSubkeys = 4,  // creating a subkey under it fails
  kListing = 8,     // listing its subkeys fails
  // An open finds nothing, as when another program makes the key just after
  // the open looked; a create finds it there.
  kMadeMeanwhile = 16,
  // Another program writes the key while its subkeys are listed: each
  // subkey given leaves the key with a later time of last change.
  kWrittenWhileListed = 32,
};

class FaultHook {
 public:
  // Asked each time the fault could arise.
  virtual bool Refuses(const Key& key, Fault fault) const = 0;
  // Value writes with this name fail.
  virtual bool FailsValue(std::string_view name) const = 0;

 protected:
  // Never owned through the hook.
  ~FaultHook() = default;
};

}  // namespace hive

#endif  // KORVANE_HIVE_FAULT_HOOK_H_
