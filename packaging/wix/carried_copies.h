// Copies of installed programs that the package carries in its Binary table
// (a row named as the program's row in the File table), for an uninstall
// whose installed programs are gone or cannot start. The custom action
// TakeOutCopies writes them into a folder of their own under the temporary
// folder, before the installation script, and names that folder in the
// property TakenOutFolder; the run that needs them takes them from there.
#ifndef KORVANE_PACKAGING_WIX_CARRIED_COPIES_H_
#define KORVANE_PACKAGING_WIX_CARRIED_COPIES_H_

#include <string>

namespace korvane {

// `command` with its program taken from `folder` (which ends in a
// backslash) under the same file name. The program comes first, in quotes,
// with its folder, as the sample writes every command line.
std::wstring CommandFromCopies(const std::wstring& folder, const std::wstring& command);

// Deletes the folder's files and the folder.
void RemoveCopies(const std::wstring& folder);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_CARRIED_COPIES_H_
