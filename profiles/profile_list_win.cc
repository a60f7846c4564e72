#include "profiles/profile_list_win.h"

#include <optional>

#include "failure/failure.h"
#include "registry/key_handle.h"
#include "registry/key_tree.h"
#include "text/text_win.h"

// After windows.h, which the key's owner brings.
#include <sddl.h>

namespace korvane {

namespace {

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kImagePath[] = L"ProfileImagePath";
constexpr char kProfileListShown[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

bool IsSid(const std::wstring& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text.c_str(), &sid)) return false;
  LocalFree(sid);
  return true;
}

// Environment strings such as %SystemDrive% replaced; null when they cannot
// be.
std::optional<std::wstring> Expanded(const std::wstring& text) {
  const DWORD units = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  std::wstring whole(units, L'\0');
  if (units == 0 || ExpandEnvironmentStringsW(text.c_str(), whole.data(), units) != units) return std::nullopt;
  whole.resize(units - 1);
  return whole;
}

// REG_EXPAND_SZ as Windows writes it, or REG_SZ as Wine does; null when the
// value is missing, of another type or names nothing.
std::optional<std::wstring> ReadFolder(HKEY list, const std::wstring& sid) {
  KeyHandle key;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegOpenKeyExW(list, sid.c_str(), 0, KEY_READ, &key.Out()) != ERROR_SUCCESS ||
      RegQueryValueExW(key.Get(), kImagePath, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  std::wstring path(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.Get(), kImagePath, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  path.resize(size / sizeof(wchar_t));
  while (!path.empty() && path.back() == L'\0') path.pop_back();
  if (path.empty()) return std::nullopt;
  return type == REG_EXPAND_SZ ? Expanded(path) : path;
}

}  // namespace

std::string Profile::Shown() const { return "'" + LossyUtf8(folder) + "' (" + LossyUtf8(sid) + ")"; }

std::vector<Profile> MachineProfiles() {
  KeyHandle list;
  std::vector<RegName> sids;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, &list.Out()) != ERROR_SUCCESS ||
      !ListSubkeys(list.Get(), sids))
    RaiseRegistryError("Failed to read the machine's profiles from '%s'", kProfileListShown);
  std::vector<Profile> profiles;
  for (const RegName& sid : sids) {
    if (!IsSid(sid)) continue;
    if (const std::optional<std::wstring> folder = ReadFolder(list.Get(), sid)) profiles.push_back({sid, *folder});
  }
  return profiles;
}

}  // namespace korvane
