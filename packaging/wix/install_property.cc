#include "install_property.h"

#include <msiquery.h>

namespace korvane {

std::wstring InstallProperty(MSIHANDLE install, const std::wstring& name) {
  std::wstring value(1, L'\0');
  DWORD size = static_cast<DWORD>(value.size());
  UINT result = MsiGetPropertyW(install, name.c_str(), value.data(), &size);
  if (result == ERROR_MORE_DATA) {
    value.resize(++size);
    result = MsiGetPropertyW(install, name.c_str(), value.data(), &size);
  }
  if (result != ERROR_SUCCESS) return std::wstring();
  value.resize(size);
  return value;
}

}  // namespace korvane
