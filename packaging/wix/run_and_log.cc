// korvane-msi-run.dll: the custom action RunAndLog runs the command line it
// is given in CustomActionData, without a window, and writes what the
// program wrote into the MSI log. Windows Installer gives a program run as
// an EXE custom action no standard output, so the tool's report would be
// lost. The program's status decides the action's: 0 succeeds, anything
// else fails the install, which then rolls back.
#include <string>
#include <vector>

#include "ansi_text.h"
#include "hidden_run.h"
#include "install_messages.h"
#include "install_property.h"
#include "output_lines.h"

#include <msiquery.h>

namespace korvane {

namespace {

// A number as wide text. std::to_wstring would make it with the C
// run-time's wide printf, which brings its whole formatter into the DLL.
std::wstring Decimal(DWORD number) {
  const std::string digits = std::to_string(number);
  return std::wstring(digits.begin(), digits.end());
}

UINT RunAndLogCommand(MSIHANDLE install) {
  // Deferred actions see no other property of the install.
  const std::wstring command = InstallProperty(install, L"CustomActionData");
  if (command.empty())
    return FailInstall(install, L"RunAndLog: CustomActionData holds no command line.");

  const HiddenRun run = RunHidden(command);
  if (run.start_error != 0)
    return FailInstall(install, L"Could not start " + command + L" (error " +
                             Decimal(run.start_error) + L").");

  std::wstring report;
  for (const std::string& line : OutputLines(run.output)) {
    const std::wstring text = FromAnsiCodePage(line);
    LogLine(install, text);
    report += text + L"\r\n";
  }
  if (run.status == 0) return ERROR_SUCCESS;
  // Windows Installer logs only the action's own status.
  const std::wstring ended = command + L" ended with status " + Decimal(run.status) + L".";
  LogLine(install, ended);
  ShowError(install, report + ended);
  return ERROR_INSTALL_FAILURE;
}

}  // namespace

}  // namespace korvane

// No C++ exception may cross into Windows Installer.
extern "C" __declspec(dllexport) UINT __stdcall RunAndLog(MSIHANDLE install) {
  try {
    return korvane::RunAndLogCommand(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
