#include "registry/registry.h"

#include <vector>

#include "failure/failure.h"
#include "registry/key_handle.h"
#include "registry/key_tree.h"

namespace korvane {

namespace {

// Every open asks for full access: a key that refuses it is left alone as
// if it were not there (a release whose tools key refuses it is skipped, a
// slot that refuses it is not swept).
constexpr REGSAM kAccess = KEY_ALL_ACCESS;

}  // namespace

HKEY TRegistry::BaseFor(const std::string& path) const {
  const bool absolute = !path.empty() && path[0] == '\\';
  return (absolute || !current_.Get()) ? HKEY_CURRENT_USER : current_.Get();
}

RegText TRegistry::Relative(const std::string& path) {
  return RegText(path, (!path.empty() && path[0] == '\\') ? 1 : 0);
}

LONG TRegistry::OpenRaw(const std::string& path, HKEY& result) const {
  return OpenRegKey(BaseFor(path), Relative(path).get(), kAccess, &result);
}

bool TRegistry::KeyExists(const std::string& path) {
  KeyHandle key;
  return OpenRaw(path, key.Out()) == ERROR_SUCCESS;
}

bool TRegistry::KeyAbsent(const std::string& path) {
  KeyHandle key;
  return OpenRaw(path, key.Out()) == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::OpenKey(const std::string& path, bool can_create, bool* created) {
  HKEY key = nullptr;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  const LONG rc = can_create ? CreateRegKey(BaseFor(path), Relative(path).get(), kAccess, &key,
                                            &disposition)
                             : OpenRaw(path, key);
  if (rc != ERROR_SUCCESS) return false;
  current_.Reset(key);
  if (created) *created = disposition == REG_CREATED_NEW_KEY;
  return true;
}

bool TRegistry::SubkeyNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  KeyHandle key;
  std::vector<RegName> listed;
  if (OpenRaw(path, key.Out()) != ERROR_SUCCESS || !ListSubkeys(key.Get(), listed)) return false;
  names.reserve(listed.size());
  for (const RegName& name : listed) names.push_back(FromRegName(name));
  return true;
}

bool TRegistry::DeleteKey(const std::string& path) {
  return DeleteTree(BaseFor(path), Relative(path).get());
}

// The marker is read through the ANSI function: its failure message depends
// on the data's size as that function counts a text, and its name is ASCII,
// whole in every code page.
bool TRegistry::ValueExists(const std::string& name) {
  const HKEY key = current_.Get();
  if (!key) return false;
  return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  const HKEY key = current_.Get();
  if (!key || RegQueryValueExA(key, name.c_str(), nullptr, &type, bytes, &size) != ERROR_SUCCESS)
    RaiseRegistryError("Failed to get data for '%s'", name);
  if (type != REG_DWORD) RaiseRegistryError("Invalid data type for '%s'", name);
  // Shorter data reads with the missing high bytes as zero.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) |
                              static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 |
                              static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

void TRegistry::WriteData(const std::string& name, DWORD type, const void* data, DWORD size) {
  const HKEY key = current_.Get();
  if (!key || SetRegValue(key, RegText(name).get(), type, data, size) != ERROR_SUCCESS)
    RaiseRegistryError("Failed to set data for '%s'", name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const RegText text(value);
  WriteData(name, REG_SZ, text.get(), static_cast<DWORD>((text.units() + 1) * sizeof(RegChar)));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  WriteData(name, REG_DWORD, bytes, sizeof bytes);
}

}  // namespace korvane

