// korvane-msi-run.dll: the custom action RunAndLog runs the command line it
// is given in CustomActionData, without a window, and writes what the
// program wrote into the MSI log. Windows Installer gives a program run as
// an EXE custom action no standard output, so the tool's report would be
// lost. The program's status decides the action's: 0 succeeds, anything
// else fails the install, which then rolls back.
//
// A second line, when there is one, names a folder of the copies that the
// package carries (TakeOutCopies): when the program cannot be started (gone,
// or blocked), its copy there runs instead, so that an uninstall is never
// stuck on a missing program. The folder goes once the run has ended.
#include <string>
#include <vector>

#include "ansi_text.h"
#include "carried_copies.h"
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

// The installed program, or its carried copy when that one cannot start.
HiddenRun RunEither(MSIHANDLE install, std::wstring& command, const std::wstring& copies) {
  HiddenRun run = RunHidden(command);
  if (run.start_error == 0 || copies.empty()) return run;
  const std::wstring copy = CommandFromCopies(copies, command);
  LogLine(install, L"Could not start " + command + L" (error " + Decimal(run.start_error) +
                       L"); the package's copy runs instead: " + copy);
  command = copy;
  return RunHidden(command);
}

UINT RunAndLogCommand(MSIHANDLE install) {
  // Deferred actions see no other property of the install.
  const std::wstring data = InstallProperty(install, L"CustomActionData");
  const std::size_t line_end = data.find(L'\n');
  std::wstring command = data.substr(0, line_end);
  const std::wstring copies = line_end == std::wstring::npos ? std::wstring() : data.substr(line_end + 1);
  if (command.empty())
    return FailInstall(install, L"RunAndLog: CustomActionData holds no command line.");

  const HiddenRun run = RunEither(install, command, copies);
  if (!copies.empty()) RemoveCopies(copies);
  if (run.start_error != 0)
    return FailInstall(install, L"Could not start " + command + L" (error " +
                             Decimal(run.start_error) + L").");

  const std::vector<std::string> lines = OutputLines(run.output);
  if (run.status == 0) {
    for (const std::string& line : lines) LogLine(install, FromAnsiCodePage(line));
    return ERROR_SUCCESS;
  }
  // Windows Installer logs only the action's own status. The error, which
  // the log takes in too, tells the rest once.
  std::wstring report;
  for (const std::string& line : lines) report += FromAnsiCodePage(line) + L"\r\n";
  return FailInstall(install, report + command + L" ended with status " + Decimal(run.status) + L".");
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
