// Whether the install runs under Wine, whose Windows Installer differs from
// Windows' where a sample has to make up for it.
#ifndef KORVANE_PACKAGING_WIX_WINE_HOST_H_
#define KORVANE_PACKAGING_WIX_WINE_HOST_H_

namespace korvane {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunsUnderWine();

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_WINE_HOST_H_
