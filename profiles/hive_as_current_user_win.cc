#include "profiles/hive_as_current_user_win.h"

#include "failure/failure.h"
#include "profiles/error_text_win.h"

namespace korvane {

HiveAsCurrentUser::HiveAsCurrentUser(HKEY hive) {
  const LONG overridden = RegOverridePredefKey(HKEY_CURRENT_USER, hive);
  if (overridden != ERROR_SUCCESS)
    RaiseRegistryError("Failed to let the hive stand for HKEY_CURRENT_USER (" + ErrorText(overridden) + ")");
}

HiveAsCurrentUser::~HiveAsCurrentUser() { RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }

}  // namespace korvane
