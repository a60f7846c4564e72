#include "profiles/hive_privileges_win.h"

#include <cstddef>

#include "failure/failure.h"
#include "profiles/error_text_win.h"

namespace korvane {

namespace {

// SE_RESTORE_NAME and SE_BACKUP_NAME, whose macros follow the build's text.
constexpr const wchar_t* kNames[] = {L"SeRestorePrivilege", L"SeBackupPrivilege"};
constexpr DWORD kCount = sizeof kNames / sizeof kNames[0];

// TOKEN_PRIVILEGES holds one LUID_AND_ATTRIBUTES; the rest follow it.
constexpr std::size_t kPrivilegesSize = sizeof(TOKEN_PRIVILEGES) + (kCount - 1) * sizeof(LUID_AND_ATTRIBUTES);

[[noreturn]] void RaiseNotHeld(DWORD error) {
  RaiseRegistryError("Failed to enable the privileges to load the users' hives (" + ErrorText(error) +
                     "); run with administrator rights");
}

}  // namespace

HivePrivileges::HivePrivileges() : before_(kPrivilegesSize) {
  std::vector<BYTE> wanted(kPrivilegesSize);
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(wanted.data());
  privileges->PrivilegeCount = kCount;
  for (DWORD i = 0; i < kCount; ++i) {
    if (!LookupPrivilegeValueW(nullptr, kNames[i], &privileges->Privileges[i].Luid)) RaiseNotHeld(GetLastError());
    privileges->Privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
  }
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.Out()))
    RaiseNotHeld(GetLastError());
  DWORD size = static_cast<DWORD>(before_.size());
  const BOOL adjusted = AdjustTokenPrivileges(token_.Get(), FALSE, privileges, size,
                                              reinterpret_cast<TOKEN_PRIVILEGES*>(before_.data()), &size);
  // Success, yet ERROR_NOT_ALL_ASSIGNED, when the token lacks one of them.
  const DWORD error = GetLastError();
  if (adjusted && error == ERROR_SUCCESS) return;
  if (adjusted) Restore();
  RaiseNotHeld(error);
}

HivePrivileges::~HivePrivileges() { Restore(); }

void HivePrivileges::Restore() {
  AdjustTokenPrivileges(token_.Get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(before_.data()), 0, nullptr,
                        nullptr);
}

}  // namespace korvane
