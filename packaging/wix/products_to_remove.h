// The products a major upgrade removes: RemoveExistingProducts removes those
// whose codes FindRelatedProducts put into the properties that the Upgrade
// table names (wixl's and WiX's MajorUpgrade: WIX_UPGRADE_DETECTED), on the
// rows that are not for detection only (a newer version's, say).
#ifndef KORVANE_PACKAGING_WIX_PRODUCTS_TO_REMOVE_H_
#define KORVANE_PACKAGING_WIX_PRODUCTS_TO_REMOVE_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>

#include <string>
#include <vector>

namespace korvane {

// Product codes, as FindRelatedProducts wrote them; none without an
// Upgrade table.
std::vector<std::wstring> ProductsToRemove(MSIHANDLE install);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_PRODUCTS_TO_REMOVE_H_
