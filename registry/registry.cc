#include "registry/registry.h"

#include <vector>

#include "failure/failure.h"
#include "registry/key_handle.h"

namespace korvane {

namespace {

// Longer names than any key can have; only a runaway doubling reaches it.
constexpr std::size_t kNameBufferLimit = 1 << 16;

// How often a listing that the key's changes overtook is made again before
// the caller falls back on what needs no listing.
constexpr int kListingTries = 3;

// Every key the object opens, it opens with full access.
constexpr REGSAM kAccess = KEY_ALL_ACCESS;

struct KeyState {
  DWORD subkeys = 0;
  DWORD longest = 0;
  FILETIME written = {};
  bool SameAs(const KeyState& other) const {
    return subkeys == other.subkeys && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
  }
};

bool QueryState(HKEY key, KeyState& state) {
  return QueryRegKeyInfo(key, &state.subkeys, &state.longest, &state.written) == ERROR_SUCCESS;
}

// One pass over the key's subkeys by index. The longest name the key
// reports may be outgrown by a name added meanwhile: a name that does not
// fit is asked for again with a larger buffer. False when the key cannot
// be listed, or when it ran out of subkeys early, as it does when another
// program deletes some during the pass.
bool ListOnce(HKEY key, const KeyState& state, std::vector<RegName>& names) {
  names.clear();
  names.reserve(state.subkeys);
  std::vector<RegChar> buffer(state.longest + 1);
  for (DWORD index = 0; index < state.subkeys;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG rc = EnumRegKey(key, index, buffer.data(), &size);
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

// The key's subkey names in the registry's order. An index walks past a
// subkey that moves to a lower index while it runs, so a pass counts only
// when the key's subkey count and time of last change are the same after
// it as before. The count bounds the calls, so a key without subkeys costs
// no enumeration.
bool ListSubkeys(HKEY key, std::vector<RegName>& names) {
  for (int attempt = 0; attempt < kListingTries; ++attempt) {
    KeyState before;
    KeyState after;
    if (!QueryState(key, before)) break;
    if (ListOnce(key, before, names) && QueryState(key, after) && after.SameAs(before)) return true;
  }
  names.clear();
  return false;
}

// Removes a key's subtree below `parent`, deepest first; the subkeys go from
// the highest index down, as the listing gave them. Names stay in the
// registry's own text, so that each is the key's true name.
bool DeleteTree(HKEY parent, const RegChar* name) {
  {
    KeyHandle key;
    std::vector<RegName> subkeys;
    if (OpenRegKey(parent, name, kAccess, &key.Out()) == ERROR_SUCCESS)
      ListSubkeys(key.Get(), subkeys);  // unlisted, the key stays and its removal fails
    for (auto sub = subkeys.rbegin(); sub != subkeys.rend(); ++sub)
      DeleteTree(key.Get(), sub->c_str());
  }
  return DeleteRegKey(parent, name) == ERROR_SUCCESS;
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
  CloseKey();
  current_ = key;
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

void TRegistry::CloseKey() {
  if (current_) RegCloseKey(current_);
  current_ = nullptr;
}

// The marker is read through the ANSI function: its failure message depends
// on the data's size as that function counts a text, and its name is ASCII,
// whole in every code page.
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
  if (!current_ || SetRegValue(current_, RegText(name).get(), type, data, size) != ERROR_SUCCESS)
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

