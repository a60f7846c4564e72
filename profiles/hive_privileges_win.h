// The two privileges that loading and unloading another user's hive take
// (SE_RESTORE_NAME and SE_BACKUP_NAME), enabled in this process's token for
// the object's life and put back as they were after.
#ifndef KORVANE_PROFILES_HIVE_PRIVILEGES_WIN_H_
#define KORVANE_PROFILES_HIVE_PRIVILEGES_WIN_H_

#include "handle/handle_win.h"

namespace korvane {

class HivePrivileges {
 public:
  // Raises ERegistryException when the process does not hold them, as a
  // program run without administrator rights does not: it could then
  // neither load a hive nor write to another user's.
  HivePrivileges();
  ~HivePrivileges();
  HivePrivileges(const HivePrivileges&) = delete;
  HivePrivileges& operator=(const HivePrivileges&) = delete;

 private:
  static constexpr DWORD kPrivilegeCount = 2;
  // TOKEN_PRIVILEGES, which declares room for one, with room for both.
  struct Privileges {
    DWORD count;
    LUID_AND_ATTRIBUTES each[kPrivilegeCount];
    TOKEN_PRIVILEGES* Get() { return reinterpret_cast<TOKEN_PRIVILEGES*>(this); }
  };

  void Restore();

  Handle token_;
  Privileges before_ = {};  // as AdjustTokenPrivileges gave them back
};

}  // namespace korvane

#endif  // KORVANE_PROFILES_HIVE_PRIVILEGES_WIN_H_
