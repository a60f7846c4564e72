// A property of the running install, as text.
#ifndef KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_
#define KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>

#include <string>

namespace korvane {

// Empty when the property is unset or cannot be read.
std::wstring InstallProperty(MSIHANDLE install, const std::wstring& name);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_INSTALL_PROPERTY_H_
