// korvane-msi-run.dll's custom action CheckOldVersionRemoved, run at once
// right after RemoveExistingProducts: under Wine, it fails the upgrade when
// a version it was to remove is still installed.
//
// Windows Installer removes the old version within the upgrade's
// transaction, and a failed removal fails the upgrade, which then puts the
// old version back. Wine's msiexec runs the removal as a separate
// `msiexec /i {old} REMOVE=ALL` and ignores its status: when that removal
// fails and rolls itself back, the upgrade would go on over the old
// version's files and, failing later, its rollback would delete them with
// the old version's entries. On Windows the check does nothing: there the
// removal may be left to the installation script, and the old version
// still be listed at this point of an upgrade that goes well.
#include <optional>
#include <string>
#include <vector>

#include "install_messages.h"
#include "install_property.h"
#include "products_to_remove.h"
#include "wine_host.h"

#include <msi.h>

namespace korvane {

namespace {

// INSTALLPROPERTY_INSTALLEDPRODUCTNAME, which msi.h gives as wide text only
// where UNICODE is defined.
constexpr const wchar_t* kInstalledProductName = L"InstalledProductName";

// As Programs and Features shows it, with its code; the code alone when the
// name cannot be read.
std::wstring ProductName(const std::wstring& code) {
  const std::optional<std::wstring> name = InstallerText([&](wchar_t* buffer, DWORD* size) {
    return MsiGetProductInfoW(code.c_str(), kInstalledProductName, buffer, size);
  });
  if (!name || name->empty()) return code;
  return *name + L" (" + code + L")";
}

UINT CheckRemoved(MSIHANDLE install) {
  if (!RunsUnderWine()) return ERROR_SUCCESS;
  for (const std::wstring& code : ProductsToRemove(install)) {
    // This action runs as the user who installs, so the query sees that
    // user's products and the machine's: those FindRelatedProducts chose
    // from for a per-user or a per-machine install.
    if (MsiQueryProductStateW(code.c_str()) != INSTALLSTATE_DEFAULT) continue;
    return FailInstall(install, ProductName(code) +
                                    L" could not be removed and is still installed, so the upgrade "
                                    L"stops here, before it changes anything. Uninstall it to see "
                                    L"why its removal fails.");
  }
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace korvane

// No C++ exception may cross into Windows Installer.
extern "C" __declspec(dllexport) UINT __stdcall CheckOldVersionRemoved(MSIHANDLE install) {
  try {
    return korvane::CheckRemoved(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
