#include "registry/registry.h"

#include <vector>

#include "failure/failure.h"
#include "registry/key_handle.h"

namespace korvane {

namespace {

// Longer names than any key can have; only a runaway doubling reaches it.
constexpr std::size_t kNameBufferLimit = 1 << 16;

// The key's subkey names in the registry's order. The longest name the key
// reports is counted in characters, which an ANSI name can exceed in bytes:
// a name that does not fit is asked for again with a larger buffer. The
// count bounds the calls, so a key without subkeys costs no enumeration.
bool ListSubkeys(HKEY key, std::vector<std::string>& names) {
  names.clear();
  DWORD count = 0;
  DWORD longest = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  names.reserve(count);
  std::vector<char> buffer(longest + 1);
  for (DWORD index = 0; index < count;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG rc = RegEnumKeyExA(key, index, buffer.data(), &size, nullptr, nullptr, nullptr,
                                  nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc == ERROR_MORE_DATA && buffer.size() < kNameBufferLimit) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) return false;
    names.emplace_back(buffer.data(), size);
    ++index;
  }
  return true;
}

// Removes a key's subtree below `parent`, deepest first; the subkeys go from
// the highest index down, as the listing gave them.
bool DeleteTree(HKEY parent, const std::string& name) {
  {
    KeyHandle key;
    std::vector<std::string> subkeys;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key.Out()) == ERROR_SUCCESS)
      ListSubkeys(key.Get(), subkeys);  // what did list still goes
    for (auto sub = subkeys.rbegin(); sub != subkeys.rend(); ++sub) DeleteTree(key.Get(), *sub);
  }
  return RegDeleteKeyA(parent, name.c_str()) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::TRegistry() : root_(HKEY_CURRENT_USER) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  if (root == root_) return;
  CloseKey();
  root_ = root;
}

HKEY TRegistry::BaseFor(const std::string& path) const {
  const bool absolute = !path.empty() && path[0] == '\\';
  return (absolute || !current_) ? root_ : current_;
}

const char* TRegistry::Relative(const std::string& path) {
  return (!path.empty() && path[0] == '\\') ? path.c_str() + 1 : path.c_str();
}

LONG TRegistry::OpenRaw(const std::string& path, HKEY& result) const {
  return RegOpenKeyExA(BaseFor(path), Relative(path), 0, access_, &result);
}

bool TRegistry::KeyExists(const std::string& path) {
  KeyHandle key;
  return OpenRaw(path, key.Out()) == ERROR_SUCCESS;
}

bool TRegistry::KeyAbsent(const std::string& path) {
  KeyHandle key;
  return OpenRaw(path, key.Out()) == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::OpenKey(const std::string& path, bool can_create) {
  HKEY key = nullptr;
  LONG rc;
  if (can_create) {
    DWORD disposition = 0;
    rc = RegCreateKeyExA(BaseFor(path), Relative(path), 0, nullptr,
                         REG_OPTION_NON_VOLATILE, access_, nullptr, &key, &disposition);
  } else {
    rc = OpenRaw(path, key);
  }
  if (rc != ERROR_SUCCESS) return false;
  CloseKey();
  current_ = key;
  return true;
}

bool TRegistry::SubkeyNames(const std::string& path, std::vector<std::string>& names) {
  KeyHandle key;
  const bool listed = OpenRaw(path, key.Out()) == ERROR_SUCCESS && ListSubkeys(key.Get(), names);
  if (!listed) names.clear();
  return listed;
}

bool TRegistry::DeleteKey(const std::string& path) {
  return DeleteTree(BaseFor(path), Relative(path));
}

void TRegistry::CloseKey() {
  if (current_) RegCloseKey(current_);
  current_ = nullptr;
}

bool TRegistry::ValueExists(const std::string& name) {
  if (!current_) return false;
  return RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  if (!current_ || RegQueryValueExA(current_, name.c_str(), nullptr, &type, bytes, &size) !=
                       ERROR_SUCCESS)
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
  if (!current_ || RegSetValueExA(current_, name.c_str(), 0, type,
                                  static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
    RaiseRegistryError("Failed to set data for '%s'", name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteData(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  WriteData(name, REG_DWORD, bytes, sizeof bytes);
}

}  // namespace korvane

