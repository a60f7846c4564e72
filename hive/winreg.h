// The registry functions, types and constants that the registry class uses,
// for systems without a registry. Values and behaviour follow the documented
// Windows API as far as the class uses it, so the code above compiles and
// behaves the same on both. Beyond that use an output is not emulated: its
// pointer must be null, or the call fails with ERROR_INVALID_PARAMETER.
// Every function taking a key fails with ERROR_INVALID_HANDLE for a null
// handle, or the current user's with no hive mounted, and with
// ERROR_KEY_DELETED for a handle whose key was deleted.
#ifndef KORVANE_HIVE_WINREG_H_
#define KORVANE_HIVE_WINREG_H_

#include <cstdint>

#include "hive/value_types.h"

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPCSTR = const char*;
using LPSTR = char*;

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES;

// Predefined root keys are the documented sentinel handle values.
inline HKEY PredefinedKey(std::uintptr_t value) { return reinterpret_cast<HKEY>(value); }
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001u);

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens `sub_key` (null or empty: the key itself) below `key`, following
// links. ERROR_FILE_NOT_FOUND for an absent key, ERROR_ACCESS_DENIED when
// the key refuses `access`. `options` is ignored.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
// Opens `sub_key`, making the keys of its path that are absent, and tells in
// `disposition` (may be null) whether it made the last. `key_class` must be
// null and `options` REG_OPTION_NON_VOLATILE. ERROR_INVALID_PARAMETER for a
// malformed path, ERROR_NO_UNICODE_TRANSLATION for one that is not UTF-8,
// ERROR_ACCESS_DENIED when a key refuses new subkeys or `access`.
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class,
                     DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security,
                     PHKEY result, LPDWORD disposition);
// Reads a value's type and data, texts in UTF-8; any output may be null,
// and with null `data` only the size is given. ERROR_FILE_NOT_FOUND for an
// absent value, ERROR_MORE_DATA (with the size needed) when it does not fit,
// ERROR_ACCESS_DENIED without KEY_QUERY_VALUE.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size);
// Sets a value, texts given in UTF-8. ERROR_NO_UNICODE_TRANSLATION for a
// name or text that is not UTF-8, ERROR_ACCESS_DENIED without KEY_SET_VALUE.
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD data_size);
// Gives the number of subkeys, the longest subkey name in UTF-16 units and
// the key's last write time, each where its pointer is not null; every
// other output must be null. ERROR_ACCESS_DENIED when the key refuses
// listing.
LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD reserved,
                      LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                      LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_descriptor_size, PFILETIME last_write_time);
// Gives the name of the subkey at `index` in the registry's order, and its
// length in bytes; `key_class`, `class_size` and `last_write_time` must be
// null. ERROR_MORE_DATA when the name and its NUL do not fit,
// ERROR_NO_MORE_ITEMS past the last, ERROR_ACCESS_DENIED without
// KEY_ENUMERATE_SUB_KEYS or when the key refuses listing.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPSTR key_class, LPDWORD class_size, PFILETIME last_write_time);
// Deletes `sub_key`, which must have no subkeys (else ERROR_ACCESS_DENIED);
// handles open on it stay valid and fail with ERROR_KEY_DELETED.
// ERROR_FILE_NOT_FOUND for an absent key, ERROR_INVALID_PARAMETER for a
// null or malformed path, ERROR_ACCESS_DENIED for an empty one.
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegCloseKey(HKEY key);

#endif  // KORVANE_HIVE_WINREG_H_
