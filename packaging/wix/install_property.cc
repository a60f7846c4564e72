/*
 * InstallerText tries a 64-character buffer and retries once at the size Windows Installer asks
 * for; InstallProperty applies it to MsiGetPropertyW.
 */
#include "install_property.h"

#include <msiquery.h>

namespace korvane {

std::optional<std::wstring> InstallerText(const std::function<UINT(wchar_t* buffer, DWORD* size)>& fill) {
  std::wstring text(64, L'\0');
  DWORD size = static_cast<DWORD>(text.size());
  UINT result = fill(text.data(), &size);
  if (result == ERROR_MORE_DATA) {
    // The size given back leaves out the NUL, which the buffer must also hold.
    text.resize(++size);
    result = fill(text.data(), &size);
  }
  if (result != ERROR_SUCCESS) return std::nullopt;
  text.resize(size);
  return text;
}

std::wstring InstallProperty(MSIHANDLE install, const std::wstring& name) {
  return InstallerText([&](wchar_t* buffer, DWORD* size) {
           return MsiGetPropertyW(install, name.c_str(), buffer, size);
         }).value_or(std::wstring());
}

}  // namespace korvane
