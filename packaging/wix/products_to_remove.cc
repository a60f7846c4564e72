/*
 * Reads the active database's Upgrade table for the properties named on rows not marked
 * detection-only, then splits each property's value into product codes at its semicolons, in the
 * table's order.
 */
#include "products_to_remove.h"

#include <msidefs.h>
#include <msiquery.h>

#include "install_property.h"
#include "msi_handle.h"

namespace korvane {

namespace {

// The names of the properties that list products to remove.
std::vector<std::wstring> RemovalProperties(MSIHANDLE install) {
  std::vector<std::wstring> names;
  const MsiHandle database(MsiGetActiveDatabase(install));
  MsiHandle view;
  // Any failure to get the database, open the view or run it gives an empty list, as a package
  // without an Upgrade table does.
  if (!database.Get() ||
      MsiDatabaseOpenViewW(database.Get(), L"SELECT `ActionProperty`, `Attributes` FROM `Upgrade`",
                           view.Out()) != ERROR_SUCCESS ||
      MsiViewExecute(view.Get(), 0) != ERROR_SUCCESS)
    return names;
  for (;;) {
    MsiHandle row;
    if (MsiViewFetch(view.Get(), row.Out()) != ERROR_SUCCESS) break;
    if (MsiRecordGetInteger(row.Get(), 2) & msidbUpgradeAttributesOnlyDetect) continue;
    // A longer name does not fit, MsiRecordGetStringW then fails, and that row is skipped.
    wchar_t name[73] = {};  // An identifier of at most 72 characters.
    DWORD size = sizeof name / sizeof name[0];
    // On success, size holds the characters written, without the NUL.
    if (MsiRecordGetStringW(row.Get(), 1, name, &size) == ERROR_SUCCESS && size > 0)
      names.emplace_back(name, size);
  }
  return names;
}

// "{code};{code}", as FindRelatedProducts appends them.
void AppendCodes(const std::wstring& list, std::vector<std::wstring>& codes) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    // Empty pieces are skipped: "{A};;{B};" gives {A} and {B}.
    if (end > start) codes.push_back(list.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::wstring> ProductsToRemove(MSIHANDLE install) {
  std::vector<std::wstring> codes;
  for (const std::wstring& name : RemovalProperties(install))
    AppendCodes(InstallProperty(install, name), codes);
  return codes;
}

}  // namespace korvane
