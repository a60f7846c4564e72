/*
 * Maps HKEY_CURRENT_USER to the given hive on construction and raises when that is refused;
 * destruction undoes it.
 */
#include "profiles/hive_as_current_user_win.h"

#include "profiles/windows_error_win.h"

namespace korvane {

HiveAsCurrentUser::HiveAsCurrentUser(HKEY hive) {
  const LONG overridden = RegOverridePredefKey(HKEY_CURRENT_USER, hive);
  if (overridden != ERROR_SUCCESS)
    RaiseWindowsError("Failed to let the hive stand for HKEY_CURRENT_USER", overridden);
}

// A null key restores the default mapping.
HiveAsCurrentUser::~HiveAsCurrentUser() { RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }

}  // namespace korvane
