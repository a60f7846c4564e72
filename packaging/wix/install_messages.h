// What a custom action tells Windows Installer: lines for its log, and
// errors for the user, which the installer's UI shows and a silent install
// only logs.
#ifndef KORVANE_PACKAGING_WIX_INSTALL_MESSAGES_H_
#define KORVANE_PACKAGING_WIX_INSTALL_MESSAGES_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>

#include <string>

namespace korvane {

void LogLine(MSIHANDLE install, const std::wstring& line);
// With the UI's one button: the install rolls back whatever the user does.
void ShowError(MSIHANDLE install, const std::wstring& text);
// Shows the text as an error, which the log takes in as well (a silent
// install only logs it); returns the status that fails the install.
UINT FailInstall(MSIHANDLE install, const std::wstring& text);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_INSTALL_MESSAGES_H_
