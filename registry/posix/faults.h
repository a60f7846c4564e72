// Failures a test has the stand-in's functions give, where the real
// registry would give them for rights or policies the stand-in does not
// model. The functions consult them only through a mount that carries them.
#ifndef KORVANE_REGISTRY_POSIX_FAULTS_H_
#define KORVANE_REGISTRY_POSIX_FAULTS_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/posix/tree.h"

namespace hive {

enum class Fault : unsigned {
  kFullAccess = 1,  // what needs more than read fails: such opens, deletion
  kDelete = 2,      // deleting the key fails
  kNewSubkeys = 4,  // creating a subkey under it fails
  kListing = 8,     // listing its subkeys fails
  // An open finds nothing, as when another program makes the key just after
  // the open looked; a create finds it there.
  kMadeMeanwhile = 16,
};

class Faults {
 public:
  // The key must outlive these faults.
  void Refuse(const Key& key, Fault fault);
  bool Refuses(const Key& key, Fault fault) const;
  // Value writes with this name (matched as registry names) fail.
  void FailValue(std::string name);
  bool FailsValue(std::string_view name) const;

 private:
  std::unordered_map<const Key*, unsigned> refused_;
  std::vector<std::string> failing_value_names_;
};

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_FAULTS_H_
