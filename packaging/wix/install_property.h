// Texts that Windows Installer hands out through a caller's buffer: a
// property of the running install, and the like.
#ifndef KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_
#define KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>

#include <functional>
#include <optional>
#include <string>

namespace korvane {

// The text `fill` writes, through one of the Msi...W functions that take a
// buffer and its size in characters and, with ERROR_MORE_DATA, give back
// the size the text needs: asked again with a buffer that holds it. Null
// when the function fails.
std::optional<std::wstring> InstallerText(const std::function<UINT(wchar_t* buffer, DWORD* size)>& fill);

// Empty when the property is unset or cannot be read.
std::wstring InstallProperty(MSIHANDLE install, const std::wstring& name);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_
