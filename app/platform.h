// What each platform gives a program's entry point: its arguments, its
// registry session and the console the failure report goes to.
#ifndef KORVANE_APP_PLATFORM_H_
#define KORVANE_APP_PLATFORM_H_

#include <functional>
#include <string>

#include "app/driver.h"

namespace korvane {

// Argument n by position; 0 names the program, and one that was not given
// is empty text.
using Arguments = std::function<std::string(int)>;

// Argument n as text for the registry. Where texts are UTF-8 (POSIX), one
// that is not raises EConvertError naming it by `role` and position, so
// that it fails before anything is loaded rather than halfway through the
// run; Windows takes any bytes as text of its ANSI code page.
std::string TextArgument(const Arguments& argument, int n, const char* role);

// A text's first character: its first byte in an ANSI code page (Windows),
// its first UTF-8 sequence where texts are UTF-8 (POSIX).
std::string FirstCharacter(const std::string& text);

// Reads the arguments through `prepare`, runs its task and returns the exit
// status.
int RunProgram(int argc, char** argv, const std::function<Task(const Arguments&)>& prepare);

}  // namespace korvane

#endif  // KORVANE_APP_PLATFORM_H_
