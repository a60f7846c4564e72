#include "profiles/profile_list_win.h"

#include <utility>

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

// Environment strings such as %SystemDrive% replaced; empty when they
// cannot be.
std::wstring Expanded(const std::wstring& text) {
  const DWORD units = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  std::wstring whole(units, L'\0');
  if (units == 0 || ExpandEnvironmentStringsW(text.c_str(), whole.data(), units) != units) return std::wstring();
  whole.resize(units - 1);
  return whole;
}

// REG_EXPAND_SZ as Windows writes it, or REG_SZ as Wine does; empty when
// the value is missing or of another type.
std::wstring ReadFolder(HKEY list, const std::wstring& sid) {
  constexpr DWORD kText = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegGetValueW(list, sid.c_str(), kImagePath, kText, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::wstring();
  std::wstring path(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(list, sid.c_str(), kImagePath, kText, &type, path.data(), &size) != ERROR_SUCCESS)
    return std::wstring();
  // The function ends the text with a NUL, within the size it gives.
  const std::wstring::size_type end = path.find(L'\0');
  if (end != std::wstring::npos) path.resize(end);
  return type == REG_EXPAND_SZ ? Expanded(path) : path;
}

}  // namespace

std::string Profile::Shown() const {
  std::string shown = "'";
  shown += LossyUtf8(folder);
  shown += "' (";
  shown += LossyUtf8(sid);
  shown += ')';
  return shown;
}

std::vector<Profile> MachineProfiles() {
  KeyHandle list;
  std::vector<RegName> sids;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, &list.Out()) != ERROR_SUCCESS ||
      !ListSubkeys(list.Get(), sids))
    RaiseRegistryError("Failed to read the machine's profiles from '%s'", kProfileListShown);
  std::vector<Profile> profiles;
  for (const RegName& sid : sids) {
    if (!IsSid(sid)) continue;
    std::wstring folder = ReadFolder(list.Get(), sid);
    if (!folder.empty()) profiles.push_back({sid, std::move(folder)});
  }
  return profiles;
}

}  // namespace korvane
