// Runs a command line as Windows would run it from a command prompt, but
// without a console window, and keeps what the program writes.
#ifndef KORVANE_PACKAGING_WIX_HIDDEN_RUN_H_
#define KORVANE_PACKAGING_WIX_HIDDEN_RUN_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace korvane {

struct HiddenRun {
  // GetLastError's code when the program could not be started; else 0.
  DWORD start_error = 0;
  DWORD status = 0;
  // Standard output and standard error, as written, in one stream.
  std::string output;
};

// Returns once the program has ended and closed its output.
HiddenRun RunHidden(const std::wstring& command_line);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_HIDDEN_RUN_H_
