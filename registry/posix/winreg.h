// The registry functions, types and constants that the registry class uses,
// for systems without a registry. Values and behaviour follow the documented
// Windows API, so the code above compiles and behaves the same on both.
#ifndef KORVANE_REGISTRY_POSIX_WINREG_H_
#define KORVANE_REGISTRY_POSIX_WINREG_H_

#include <cstdint>

#include "registry/posix/value_types.h"

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPCSTR = const char*;
using LPSTR = char*;

// Declared but never defined, so an HKEY is an opaque pointer that callers can compare and pass on
// but never dereference.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

// Only declared: RegCreateKeyExA takes a pointer to it, and CreateRegKey in winreg_api.h always
// passes nullptr.
struct SECURITY_ATTRIBUTES;

// Predefined root keys are the documented sentinel handle values.
inline HKEY PredefinedKey(std::uintptr_t value) { return reinterpret_cast<HKEY>(value); }
// An integer turned into a pointer, never a real object, so it is only compared and passed; being
// inline, every translation unit shares this one constant, which TRegistry::BaseFor returns for
// absolute paths.
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001u);

// TRegistry tells keys apart by these codes: KeyExists wants ERROR_SUCCESS, and KeyAbsent wants
// exactly ERROR_FILE_NOT_FOUND, so a key that answers ERROR_ACCESS_DENIED is neither present nor
// absent.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_KEY_DELETED = 1018;


// The six key rights take the low six bits, and the standard rights take bits 16 to 19.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
// The composite masks are unions of the bits above: READ_CONTROL | 0x1 | 0x8 | 0x10 = 0x20019,
// READ_CONTROL | 0x2 | 0x4 = 0x20006, and 0xF0000 | 0x3F = 0xF003F.
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
// TRegistry::OpenKey presets the disposition to REG_OPENED_EXISTING_KEY and reports a new key only
// when REG_CREATED_NEW_KEY comes back.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class,
                     DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security,
                     PHKEY result, LPDWORD disposition);
// With type, data and data_size all null, the call only tests that the value exists, which is how
// ValueExists uses it.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD data_size);
// QueryRegKeyInfo fills only sub_keys, max_sub_key_len and last_write_time, passing null for every
// other out-parameter.
LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD reserved,
                      LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                      LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_descriptor_size, PFILETIME last_write_time);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPSTR key_class, LPDWORD class_size, PFILETIME last_write_time);
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegCloseKey(HKEY key);

#endif  // KORVANE_REGISTRY_POSIX_WINREG_H_
