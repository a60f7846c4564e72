// Our programs take turns over one user's tool lists. A run holds a mutex
// named for the user in the global namespace, so that runs in every session
// of that user (at logon, in a service, on a remote desktop) and a
// per-machine install's run for every user wait for each other; Windows
// hands it on when a run ends, killed or not.
#ifndef KORVANE_APP_USER_TURNS_WIN_H_
#define KORVANE_APP_USER_TURNS_WIN_H_

#include <chrono>
#include <string>

#include "handle/handle_win.h"

namespace korvane {

// The user this process runs as, as SID text; empty when the process token
// cannot be read.
std::wstring CurrentUserSid();

class UserTurn {
 public:
  // Waits up to `wait` for the turn of the user whose SID text is `sid`.
  // Raises ERegistryException when another run holds the turn that long,
  // so that an installer can show it and try again; when the mutex cannot
  // be made, secured to the user alone or waited for; and when it is not
  // the user's own, since whoever made it could hold every run of this
  // user back.
  UserTurn(const std::wstring& sid, std::chrono::seconds wait);
  ~UserTurn();
  UserTurn(const UserTurn&) = delete;
  UserTurn& operator=(const UserTurn&) = delete;

 private:
  Handle mutex_;
};

}  // namespace korvane

#endif  // KORVANE_APP_USER_TURNS_WIN_H_
