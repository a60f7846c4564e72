// A thin registry object over the current user's keys: at most one open
// (current) key, and the few operations the tool list needs. Key tests,
// opens and deletions answer false on failure; value reads and writes raise
// ERegistryException. One failure of the Linux build's stand-in raises from
// every operation on a path, key tests included: a link on the path that
// cannot be followed, one whose target lies outside the current user's
// hive or one reached through more links in a row than Wine follows. The
// key is then neither there nor absent, and a run that took it for absent
// would skip a release without a word.
#ifndef KORVANE_REGISTRY_REGISTRY_H_
#define KORVANE_REGISTRY_REGISTRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "registry/key_handle.h"
#include "registry/winreg_api.h"

namespace korvane {

class TRegistry {
 public:
  // No current key; every open asks for full access.
  TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // True when the key exists and opens with full access.
  bool KeyExists(const std::string& path);
  // True only when the key does not exist at all; a key that exists but
  // refuses full access is not absent.
  bool KeyAbsent(const std::string& path);
  // Makes the key current (creating it when `can_create`); false leaves the
  // previous current key in place. `created`, when given, tells whether the
  // key was made by this call rather than found.
  bool OpenKey(const std::string& path, bool can_create, bool* created = nullptr);
  // The names of the key's subkeys, in the registry's order; false, with no
  // names, when the key does not open with full access or cannot be listed.
  // The current key stays as it was.
  bool SubkeyNames(const std::string& path, std::vector<std::string>& names);
  // Removes the key with all its subkeys; the current key stays as it was.
  bool DeleteKey(const std::string& path);

  bool ValueExists(const std::string& name);
  std::int32_t ReadInteger(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);

 private:
  // The key a path starts from (HKEY_CURRENT_USER for one that begins with
  // a backslash, or when no key is current) and the path as the registry
  // functions take it.
  HKEY BaseFor(const std::string& path) const;
  static RegText Relative(const std::string& path);
  LONG OpenRaw(const std::string& path, HKEY& result) const;
  void WriteData(const std::string& name, DWORD type, const void* data, DWORD size);

  // Closed when another key becomes current and when the object goes.
  KeyHandle current_;
};

}  // namespace korvane

#endif  // KORVANE_REGISTRY_REGISTRY_H_
