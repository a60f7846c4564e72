#include "wine_prefix/open_fault.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// "<times> <error> <looks> <name>"; in the environment, so that a forked
// child takes the fault along and nothing outlives the object that armed
// it.
constexpr char kFaultVariable[] = "KORVANE_TEST_OPEN_FAULT";

std::string FaultText(int times, int error, int looks, std::string_view name) {
  return std::to_string(times) + " " + std::to_string(error) + " " + std::to_string(looks) + " " +
         std::string(name);
}

// True, with errno set, when an armed fault fails this call on `path`, an
// open or (`look`) an lstat.
bool Fails(const char* path, bool look) {
  const char* armed = std::getenv(kFaultVariable);
  int times = 0;
  int error = 0;
  int looks = 0;
  int name_at = 0;
  if (!armed || std::sscanf(armed, "%d %d %d %n", &times, &error, &looks, &name_at) != 3) return false;
  const std::string name(armed + name_at);
  const std::string_view called(path);
  if ((look && !looks) || called.size() < name.size() || called.substr(called.size() - name.size()) != name)
    return false;
  if (times > 1)
    setenv(kFaultVariable, FaultText(times - 1, error, looks, name).c_str(), 1);
  else
    unsetenv(kFaultVariable);
  errno = error;
  return true;
}

}  // namespace

OpenFault::OpenFault(const std::string& name, int error, int times, Faulted calls) {
  setenv(kFaultVariable, FaultText(times, error, calls == Faulted::kOpensAndLooks, name).c_str(), 1);
}

OpenFault::~OpenFault() { unsetenv(kFaultVariable); }

}  // namespace korvane::testing

// Stand in for the C library's throughout the test program.
extern "C" int open(const char* path, int flags, ...) {
  int mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, int);
    va_end(arguments);
  }
  if (korvane::testing::Fails(path, false)) return -1;
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int lstat(const char* path, struct stat* info) noexcept {
  if (korvane::testing::Fails(path, true)) return -1;
  return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW));
}
