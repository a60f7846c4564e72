/*
 * Looks up both privileges, enables them in the process token, and keeps the token and its earlier
 * state, so that the destructor or a partial failure puts them back.
 */
#include "profiles/hive_privileges_win.h"

#include "profiles/windows_error_win.h"

namespace korvane {

namespace {

// SE_RESTORE_NAME and SE_BACKUP_NAME, whose macros follow the build's text.
constexpr const wchar_t* kNames[] = {L"SeRestorePrivilege", L"SeBackupPrivilege"};

[[noreturn]] void RaiseNotHeld(DWORD error) {
  RaiseWindowsError("Failed to enable the privileges to load the users' hives, which administrators hold", error);
}

}  // namespace

HivePrivileges::HivePrivileges() {
  Privileges wanted = {kPrivilegeCount, {}};
  for (DWORD i = 0; i < kPrivilegeCount; ++i) {
    if (!LookupPrivilegeValueW(nullptr, kNames[i], &wanted.each[i].Luid)) RaiseNotHeld(GetLastError());
    wanted.each[i].Attributes = SE_PRIVILEGE_ENABLED;
  }
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.Out()))
    RaiseNotHeld(GetLastError());
  // The buffer for the earlier state has the same layout as wanted, room for both.
  DWORD size = sizeof before_;
  const BOOL adjusted = AdjustTokenPrivileges(token_.Get(), FALSE, wanted.Get(), size, before_.Get(), &size);
  // Success, yet ERROR_NOT_ALL_ASSIGNED, when the token lacks one of them.
  const DWORD error = GetLastError();
  if (adjusted && error == ERROR_SUCCESS) return;
  // A partial success still changes the privileges it could, and before_ records those, so Restore
  // undoes them before raising.
  if (adjusted) Restore();
  RaiseNotHeld(error);
}

HivePrivileges::~HivePrivileges() { Restore(); }

// Handing before_ back resets each privilege it lists to its earlier state; the state replaced is
// not asked for.
void HivePrivileges::Restore() { AdjustTokenPrivileges(token_.Get(), FALSE, before_.Get(), 0, nullptr, nullptr); }

}  // namespace korvane
