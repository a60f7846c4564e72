// A user's hive standing for HKEY_CURRENT_USER in this process for the
// object's life (RegOverridePredefKey): the tool list's update, which works
// on HKEY_CURRENT_USER, then works on that user's tool lists unchanged. The
// programs have one thread, so nothing else of the process meets it.
#ifndef KORVANE_PROFILES_HIVE_AS_CURRENT_USER_WIN_H_
#define KORVANE_PROFILES_HIVE_AS_CURRENT_USER_WIN_H_

// windows.h, as the handle owner brings it.
#include "handle/handle_win.h"

namespace korvane {

class HiveAsCurrentUser {
 public:
  // Raises ERegistryException when Windows refuses: the update must then
  // not run, or it would write to the current user's own tool lists.
  explicit HiveAsCurrentUser(HKEY hive);
  // HKEY_CURRENT_USER is this process's user's again, and the handle to the
  // hive that it held is closed.
  ~HiveAsCurrentUser();
  HiveAsCurrentUser(const HiveAsCurrentUser&) = delete;
  HiveAsCurrentUser& operator=(const HiveAsCurrentUser&) = delete;
};

}  // namespace korvane

#endif  // KORVANE_PROFILES_HIVE_AS_CURRENT_USER_WIN_H_
