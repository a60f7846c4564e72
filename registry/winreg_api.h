// The one place that chooses between the system's registry functions and the
// stand-in used where there is no registry.
#ifndef KORVANE_REGISTRY_WINREG_API_H_
#define KORVANE_REGISTRY_WINREG_API_H_

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "registry/posix/winreg.h"
#endif

#endif  // KORVANE_REGISTRY_WINREG_API_H_
