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

// Reads the arguments through `prepare`, runs its task and returns the exit
// status.
int RunProgram(int argc, char** argv, const std::function<Task(const Arguments&)>& prepare);

}  // namespace korvane

#endif  // KORVANE_APP_PLATFORM_H_
