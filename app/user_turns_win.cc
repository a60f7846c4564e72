#include "app/user_turns_win.h"

#include <memory>
#include <string>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include "failure/failure.h"

namespace korvane {

namespace {

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalDeleter>;

struct HandleDeleter {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// The user this process runs as; empty when the token cannot be read.
std::vector<BYTE> UserTokenInfo() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return {};
  return info;
}

std::wstring SidText(PSID sid) {
  wchar_t* raw = nullptr;
  if (!ConvertSidToStringSidW(sid, &raw)) return std::wstring();
  const LocalMemory<wchar_t> text(raw);
  return text.get();
}

// Only the user may use the mutex, and the user owns it, also when the run
// is elevated and would otherwise give it to the administrators.
LocalMemory<void> OwnOnly(const std::wstring& sid) {
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR raw = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr);
  return LocalMemory<void>(raw);
}

bool OwnedBy(HANDLE object, PSID user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &raw) != ERROR_SUCCESS)
    return false;
  const LocalMemory<void> descriptor(raw);
  return owner && EqualSid(owner, user);
}

}  // namespace

UserTurn::UserTurn() {
  const std::vector<BYTE> info = UserTokenInfo();
  const PSID user = info.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
  const std::wstring sid = user ? SidText(user) : std::wstring();
  const std::wstring name = L"Global\\korvane-tool-lists-" + sid;
  const std::string shown = LossyUtf8(name);
  if (sid.empty()) RaiseRegistryError("Failed to name the turn of this user's runs: '%s'", shown);

  const LocalMemory<void> descriptor = OwnOnly(sid);
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
  Handle mutex(CreateMutexW(descriptor ? &security : nullptr, FALSE, name.c_str()));
  if (!mutex) RaiseRegistryError("Failed to open '%s' to take turns with other runs", shown);
  if (GetLastError() == ERROR_ALREADY_EXISTS && !OwnedBy(mutex.get(), user))
    RaiseRegistryError("'%s' belongs to another user; runs cannot take turns", shown);
  const DWORD waited = WaitForSingleObject(mutex.get(), INFINITE);
  // Abandoned: a run was killed holding it. What it left is swept as usual.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    RaiseRegistryError("Failed to wait for '%s' to take turns with other runs", shown);
  mutex_ = mutex.release();
}

UserTurn::~UserTurn() {
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

}  // namespace korvane
