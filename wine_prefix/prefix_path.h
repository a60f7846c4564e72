// Where a run finds its Wine prefix, as Wine itself finds it.
#ifndef KORVANE_WINE_PREFIX_PREFIX_PATH_H_
#define KORVANE_WINE_PREFIX_PREFIX_PATH_H_

#include <string>

namespace wine_prefix {

// $WINEPREFIX, or .wine in the home folder when WINEPREFIX is unset or
// empty. The home folder is Wine's: $HOME, or the user database's entry for
// the user when HOME is unset. Empty where Wine finds none (HOME not an
// absolute path, no entry), and Wine does not run. A WINEPREFIX that is not
// an absolute path, where Wine does not run either, is given as it is, for
// the report to name it.
std::string DefaultPrefix();

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_PREFIX_PATH_H_
