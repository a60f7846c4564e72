// What the Windows programs hand the driver for the failure report, for
// their tests to see as the driver gets it.
#ifndef KORVANE_APP_PLATFORM_WIN_H_
#define KORVANE_APP_PLATFORM_WIN_H_

#include "app/driver.h"

namespace korvane {

// The running program's report: its file name, places as offsets in its
// image, standard output through WriteFile, and the ANSI code page's text
// and cut.
ReportPlatform ConsoleReport();

}  // namespace korvane

#endif  // KORVANE_APP_PLATFORM_WIN_H_
