// A user's registry hive, open for the update of that user's tool lists:
// HKEY_USERS\<SID> while the user is logged on, where Windows keeps it; else
// the profile's hive file, loaded under HKEY_USERS\korvane-<SID> for the
// object's life.
#ifndef KORVANE_PROFILES_USER_HIVE_WIN_H_
#define KORVANE_PROFILES_USER_HIVE_WIN_H_

#include <string>

#include "profiles/profile_list_win.h"
#include "registry/key_handle.h"

namespace korvane {

class UserHive {
 public:
  // Raises ERegistryException when the hive cannot be opened or loaded
  // (its file in use by another program, say): nothing of it is written.
  // Loading takes the privileges that HivePrivileges enables.
  explicit UserHive(const Profile& profile);
  // Unloads a hive still loaded, on a failure's way out.
  ~UserHive();
  UserHive(const UserHive&) = delete;
  UserHive& operator=(const UserHive&) = delete;

  // Null when the profile has no hive file (its folder is gone): it has no
  // tool lists.
  HKEY Root() const { return root_.Get(); }
  // Closes the hive and unloads one that was loaded, which writes it to its
  // file. Raises ERegistryException when it cannot be unloaded (a handle
  // into it still open): it then stays loaded until Windows restarts, and
  // the user's next logon finds the file in use. Every handle into the
  // hive, HKEY_CURRENT_USER's stand-in included, must be closed first.
  void Release();

 private:
  std::wstring file_;
  std::wstring mount_;
  bool loaded_ = false;
  KeyHandle root_;
};

}  // namespace korvane

#endif  // KORVANE_PROFILES_USER_HIVE_WIN_H_
