#include "wine_prefix/open_fault.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvane::testing {

namespace {

// "<times> <error> <name>"; in the environment, so that a forked child
// takes the fault along and nothing outlives the object that armed it.
constexpr char kFaultVariable[] = "KORVANE_TEST_OPEN_FAULT";

std::string FaultText(int times, int error, std::string_view name) {
  return std::to_string(times) + " " + std::to_string(error) + " " + std::string(name);
}

// True, with errno set, when an armed fault fails this open.
bool FailsOpen(const char* path) {
  const char* armed = std::getenv(kFaultVariable);
  int times = 0;
  int error = 0;
  int name_at = 0;
  if (!armed || std::sscanf(armed, "%d %d %n", &times, &error, &name_at) != 2) return false;
  const std::string name(armed + name_at);
  const std::string_view opened(path);
  if (opened.size() < name.size() || opened.substr(opened.size() - name.size()) != name) return false;
  if (times > 1)
    setenv(kFaultVariable, FaultText(times - 1, error, name).c_str(), 1);
  else
    unsetenv(kFaultVariable);
  errno = error;
  return true;
}

}  // namespace

OpenFault::OpenFault(const std::string& name, int error, int times) {
  setenv(kFaultVariable, FaultText(times, error, name).c_str(), 1);
}

OpenFault::~OpenFault() { unsetenv(kFaultVariable); }

}  // namespace korvane::testing

// Stands in for the C library's throughout the test program.
extern "C" int open(const char* path, int flags, ...) {
  int mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, int);
    va_end(arguments);
  }
  if (korvane::testing::FailsOpen(path)) return -1;
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
