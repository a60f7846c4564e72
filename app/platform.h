// What each platform gives a program's entry point: its arguments, its
// registry session and the console the failure report goes to.
#ifndef KORVANE_APP_PLATFORM_H_
#define KORVANE_APP_PLATFORM_H_

#include <functional>
#include <string>

#include "app/driver.h"

namespace korvane {

// A program's arguments by position, as its platform hands them over: 0
// names the program; one that was not given is empty text, and so is an
// empty one, which is skipped and the next moves up.
class Arguments {
 public:
  virtual ~Arguments() = default;
  // Argument n as UTF-8 text. One that holds no text (not UTF-8 on POSIX, a
  // lone surrogate on Windows) raises EConvertError naming it by `role` and
  // position, so that it fails before anything is loaded rather than
  // halfway through the run.
  virtual std::string Text(int n, const char* role) const = 0;
};

// How a failure names argument n: "install folder (argument 1)".
inline std::string ArgumentName(const char* role, int n) {
  return std::string(role) + " (argument " + std::to_string(n) + ")";
}

// A text's first character: its first UTF-8 sequence.
std::string FirstCharacter(const std::string& text);

// Reads the arguments through `prepare`, runs its task and returns the exit
// status.
int RunProgram(int argc, char** argv, const std::function<Task(const Arguments&)>& prepare);

}  // namespace korvane

#endif  // KORVANE_APP_PLATFORM_H_
