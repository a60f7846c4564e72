// A failed Windows call as the failure family reports it: what failed, the
// error's number, which a reader can look up, and Windows' own words for it.
#ifndef KORVANE_PROFILES_WINDOWS_ERROR_WIN_H_
#define KORVANE_PROFILES_WINDOWS_ERROR_WIN_H_

#include <string>

namespace korvane {

// Raises ERegistryException "<what> (error 32: The process cannot access
// the file ...)", the words without their closing full stop and line end,
// or "<what> (error 32)" when Windows has none. As with every raise helper
// that raises on its callers' behalf, the place is the call in here. The
// code fits an int, as the registry functions' LONG does on Windows.
[[noreturn]] void RaiseWindowsError(const std::string& what, int code);

}  // namespace korvane

#endif  // KORVANE_PROFILES_WINDOWS_ERROR_WIN_H_
