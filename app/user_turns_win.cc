#include "app/user_turns_win.h"

#include <memory>
#include <string>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include "failure/failure.h"
#include "text/text_win.h"

namespace korvane {

namespace {

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalDeleter>;

std::wstring SidText(PSID sid) {
  wchar_t* raw = nullptr;
  if (!ConvertSidToStringSidW(sid, &raw)) return std::wstring();
  const LocalMemory<wchar_t> text(raw);
  return text.get();
}

// Only the user may use the mutex, and the user owns it, also when the run
// is elevated and would otherwise give it to the administrators. SYSTEM and
// the administrators, who may do as they will with the user's keys anyway,
// may use it too: korvane-all-users, run by them for every user of the
// machine, waits in each user's turn, also while that user's run holds it.
// Null when the descriptor cannot be made.
LocalMemory<void> OwnOnly(const std::wstring& sid) {
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)(A;;GA;;;BA)";
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw,
                                                            nullptr))
    return nullptr;
  return LocalMemory<void>(raw);
}

// A mutex that someone else made first must be the user's own: owned by
// the owner that `descriptor` gives.
void RefuseUnlessOwnedBy(HANDLE mutex, PSECURITY_DESCRIPTOR descriptor, const std::string& shown) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &raw) != ERROR_SUCCESS)
    RaiseRegistryError("Failed to read the owner of '%s' to take turns with other runs", shown);
  const LocalMemory<void> found(raw);
  // Under Wine, a mutex made with default security has no owner at all.
  if (!owner) RaiseRegistryError("'%s' is not owned by this user; runs cannot take turns", shown);
  PSID user = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &user, &defaulted) || !user || !EqualSid(owner, user))
    RaiseRegistryError("'%s' belongs to another user; runs cannot take turns", shown);
}

}  // namespace

std::wstring CurrentUserSid() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out())) return std::wstring();
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, info.data(), size, &size))
    return std::wstring();
  return SidText(reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid);
}

UserTurn::UserTurn(const std::wstring& sid, std::chrono::seconds wait) {
  const std::wstring name = L"Global\\korvane-tool-lists-" + sid;
  const std::string shown = LossyUtf8(name);
  if (sid.empty()) RaiseRegistryError("Failed to name the turn of this user's runs: '%s'", shown);

  // With default security, anyone could take the mutex and hold the user's
  // runs back.
  const LocalMemory<void> descriptor = OwnOnly(sid);
  if (!descriptor) RaiseRegistryError("Failed to secure '%s' to this user; runs cannot take turns", shown);
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
  // Closed, not released, when the constructor raises: the turn was not
  // taken.
  mutex_.Reset(CreateMutexW(&security, FALSE, name.c_str()));
  if (!mutex_) RaiseRegistryError("Failed to open '%s' to take turns with other runs", shown);
  if (GetLastError() == ERROR_ALREADY_EXISTS) RefuseUnlessOwnedBy(mutex_.Get(), descriptor.get(), shown);

  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  const DWORD waited = WaitForSingleObject(mutex_.Get(), static_cast<DWORD>(milliseconds));
  if (waited == WAIT_TIMEOUT) {
    const std::string pattern = FillPattern("Another run has held this user's tool lists ('%s') for %s seconds", shown);
    RaiseRegistryError(pattern.c_str(), std::to_string(static_cast<int>(wait.count())));
  }
  // Abandoned: a run was killed holding it. What it left is swept as usual.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    RaiseRegistryError("Failed to wait for '%s' to take turns with other runs", shown);
}

UserTurn::~UserTurn() { ReleaseMutex(mutex_.Get()); }

}  // namespace korvane
