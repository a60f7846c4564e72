// An open registry key that closes itself on every path out of its scope.
#ifndef KORVANE_REGISTRY_KEY_HANDLE_H_
#define KORVANE_REGISTRY_KEY_HANDLE_H_

#include "registry/winreg_api.h"

namespace korvane {

class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() { Reset(); }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY& Out() { return key_; }
  HKEY Get() const { return key_; }
  // Closes the key held, if any, and holds `key` instead.
  void Reset(HKEY key = nullptr) {
    if (key_) RegCloseKey(key_);
    key_ = key;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace korvane

#endif  // KORVANE_REGISTRY_KEY_HANDLE_H_
