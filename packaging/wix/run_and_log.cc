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
#include "output_lines.h"

#include <msiquery.h>

namespace korvane {

namespace {

// Deferred actions see no other property of the install.
std::wstring CustomActionData(MSIHANDLE install) {
  const wchar_t* name = L"CustomActionData";
  std::wstring value(1, L'\0');
  DWORD size = static_cast<DWORD>(value.size());
  UINT result = MsiGetPropertyW(install, name, value.data(), &size);
  if (result == ERROR_MORE_DATA) {
    value.resize(++size);
    result = MsiGetPropertyW(install, name, value.data(), &size);
  }
  if (result != ERROR_SUCCESS) return std::wstring();
  value.resize(size);
  return value;
}

UINT Fail(MSIHANDLE install, const std::wstring& text) {
  LogLine(install, text);
  ShowError(install, text);
  return ERROR_INSTALL_FAILURE;
}

UINT RunAndLogCommand(MSIHANDLE install) {
  const std::wstring command = CustomActionData(install);
  if (command.empty()) return Fail(install, L"RunAndLog: CustomActionData holds no command line.");

  const HiddenRun run = RunHidden(command);
  if (run.start_error != 0)
    return Fail(install, L"Could not start " + command + L" (error " +
                             std::to_wstring(run.start_error) + L").");

  std::wstring report;
  for (const std::string& line : OutputLines(run.output)) {
    const std::wstring text = FromAnsiCodePage(line);
    LogLine(install, text);
    report += text + L"\r\n";
  }
  if (run.status == 0) return ERROR_SUCCESS;
  // Windows Installer logs only the action's own status.
  const std::wstring ended = command + L" ended with status " + std::to_wstring(run.status) + L".";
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
