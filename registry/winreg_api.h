// The one place that chooses between the system's registry functions and the
// stand-in used where there is no registry, and the texts they take.
#ifndef KORVANE_REGISTRY_WINREG_API_H_
#define KORVANE_REGISTRY_WINREG_API_H_

#include <cstddef>
#include <string>
#include <string_view>

#ifdef _WIN32
// windows.h, as the handle owner brings it.
#include "handle/handle_win.h"
#include "text/text_win.h"
#else
#include "hive/winreg.h"
#endif

namespace korvane {

// Key names, paths and text values go to the registry in the functions' own
// text: UTF-16 through the wide functions on Windows, so that nothing the
// ANSI code page lacks is lost; UTF-8 for the stand-in, whose texts are UTF-8.
#ifdef _WIN32
using RegChar = wchar_t;

// A UTF-8 text, from byte `from` on, as the functions take it.
class RegText {
 public:
  explicit RegText(const std::string& utf8, std::size_t from = 0)
      : text_(Widen(std::string_view(utf8).substr(from))) {}
  const RegChar* get() const { return text_.c_str(); }
  std::size_t units() const { return text_.size(); }

 private:
  std::wstring text_;
};
inline std::string FromRegName(const std::wstring& name) { return LossyUtf8(name); }

inline LONG OpenRegKey(HKEY key, const RegChar* path, REGSAM access, HKEY* result) {
  return RegOpenKeyExW(key, path, 0, access, result);
}
inline LONG CreateRegKey(HKEY key, const RegChar* path, REGSAM access, HKEY* result,
                         DWORD* disposition) {
  return RegCreateKeyExW(key, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, result,
                         disposition);
}
inline LONG QueryRegKeyInfo(HKEY key, DWORD* subkeys, DWORD* longest_name, FILETIME* written) {
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, subkeys, longest_name, nullptr, nullptr,
                          nullptr, nullptr, nullptr, written);
}
inline LONG EnumRegKey(HKEY key, DWORD index, RegChar* name, DWORD* name_size) {
  return RegEnumKeyExW(key, index, name, name_size, nullptr, nullptr, nullptr, nullptr);
}
inline LONG DeleteRegKey(HKEY key, const RegChar* path) { return RegDeleteKeyW(key, path); }
inline LONG SetRegValue(HKEY key, const RegChar* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
}
#else
using RegChar = char;

// The UTF-8 itself, without a copy: the sweep may form 20,000 paths.
class RegText {
 public:
  explicit RegText(const std::string& utf8, std::size_t from = 0)
      : text_(utf8.c_str() + from), units_(utf8.size() - from) {}
  const RegChar* get() const { return text_; }
  std::size_t units() const { return units_; }

 private:
  const char* text_;
  std::size_t units_;
};
inline const std::string& FromRegName(const std::string& name) { return name; }

inline LONG OpenRegKey(HKEY key, const RegChar* path, REGSAM access, HKEY* result) {
  return RegOpenKeyExA(key, path, 0, access, result);
}
inline LONG CreateRegKey(HKEY key, const RegChar* path, REGSAM access, HKEY* result,
                         DWORD* disposition) {
  return RegCreateKeyExA(key, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, result,
                         disposition);
}
inline LONG QueryRegKeyInfo(HKEY key, DWORD* subkeys, DWORD* longest_name, FILETIME* written) {
  return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, subkeys, longest_name, nullptr, nullptr,
                          nullptr, nullptr, nullptr, written);
}
inline LONG EnumRegKey(HKEY key, DWORD index, RegChar* name, DWORD* name_size) {
  return RegEnumKeyExA(key, index, name, name_size, nullptr, nullptr, nullptr, nullptr);
}
inline LONG DeleteRegKey(HKEY key, const RegChar* path) { return RegDeleteKeyA(key, path); }
inline LONG SetRegValue(HKEY key, const RegChar* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}
#endif
// A key name as the functions give it, kept so to reach the key again.
using RegName = std::basic_string<RegChar>;

}  // namespace korvane

#endif  // KORVANE_REGISTRY_WINREG_API_H_
