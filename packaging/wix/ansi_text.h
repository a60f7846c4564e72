// Text that a console program wrote in the ANSI code page, as the tool's
// report is, turned into UTF-16 for Windows Installer.
#ifndef KORVANE_PACKAGING_WIX_ANSI_TEXT_H_
#define KORVANE_PACKAGING_WIX_ANSI_TEXT_H_

#include <string>
#include <string_view>

namespace korvane {

std::wstring FromAnsiCodePage(std::string_view bytes);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_ANSI_TEXT_H_
