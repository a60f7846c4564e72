// Our programs take turns over one user's tool lists. A run holds a mutex
// named for the user in the global namespace, so that runs in every session
// of that user (a logon's Active Setup, a service, a remote desktop) wait
// for each other; Windows hands it on when a run ends, killed or not.
#ifndef KORVANE_APP_USER_TURNS_WIN_H_
#define KORVANE_APP_USER_TURNS_WIN_H_

#include "registry/winreg_api.h"

namespace korvane {

class UserTurn {
 public:
  // Waits for the turn. Raises ERegistryException when the mutex cannot be
  // made or waited for, or when it belongs to another user, who could
  // otherwise hold every run of this one back.
  UserTurn();
  ~UserTurn();
  UserTurn(const UserTurn&) = delete;
  UserTurn& operator=(const UserTurn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace korvane

#endif  // KORVANE_APP_USER_TURNS_WIN_H_
