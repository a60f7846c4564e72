// Keeps the stand-in registry in a Wine prefix's user.reg, the current
// user's registry of the Windows programs that run in that prefix.
#ifndef KORVANE_REGISTRY_POSIX_USER_STORE_H_
#define KORVANE_REGISTRY_POSIX_USER_STORE_H_

#include <string>

#include "registry/posix/hive.h"

namespace hive {

// $WINEPREFIX, or $HOME/.wine when WINEPREFIX is unset or empty.
std::string DefaultPrefix();

// True when a wineserver of `prefix` is running: it keeps the registry in
// memory and would overwrite the file when it exits.
bool WineserverRunning(const std::string& prefix);

// One run's hold on a prefix's user registry: locks the prefix, loads
// user.reg into `hive` (an absent prefix or file gives an empty registry)
// and saves it back, atomically, when it changed. Failures raise
// ERegistryException naming the prefix or file.
class UserStore {
 public:
  UserStore(std::string prefix, Hive& hive);
  ~UserStore();
  UserStore(const UserStore&) = delete;
  UserStore& operator=(const UserStore&) = delete;

  void Load();
  // Writes the file anew only when the registry changed since Load.
  void Save();

  std::string FilePath() const { return prefix_ + "/user.reg"; }

 private:
  void Lock();
  void RefuseIfServerRunning() const;

  std::string prefix_;
  Hive& hive_;
  int lock_fd_ = -1;
  bool loaded_ = false;
};

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_USER_STORE_H_
