#include "wine_prefix/lock_waits.h"

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

namespace korvane::testing {

namespace {

// The descriptor a reporting process writes to; passed in the environment,
// which a child owns alone once it has been forked.
constexpr char kReportVariable[] = "KORVANE_TEST_LOCK_WAITS_FD";
// The error every lock fails with, while set.
constexpr char kErrorVariable[] = "KORVANE_TEST_LOCK_ERROR";

void ReportWaiting() {
  const char* fd = std::getenv(kReportVariable);
  if (!fd) return;
  // One whole pid per write: no two reports can interleave in a pipe.
  const pid_t self = getpid();
  (void)!write(std::atoi(fd), &self, sizeof self);
}

// The error a lock fails with now, or 0.
int LockError() {
  const char* error = std::getenv(kErrorVariable);
  return error ? std::atoi(error) : 0;
}

}  // namespace

FailingLocks::FailingLocks(int error) { setenv(kErrorVariable, std::to_string(error).c_str(), 1); }

FailingLocks::~FailingLocks() { unsetenv(kErrorVariable); }

LockWaits::LockWaits() {
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) == 0) {
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
  }
}

void LockWaits::ReportFromThisProcess() {
  setenv(kReportVariable, std::to_string(write_.Get()).c_str(), 1);
  read_.Reset();
}

void LockWaits::StartCounting() { write_.Reset(); }

int LockWaits::AwaitWaiting(int processes) {
  std::set<pid_t> waiting;
  pid_t pid = 0;
  while (static_cast<int>(waiting.size()) < processes) {
    const ssize_t got = read(read_.Get(), &pid, sizeof pid);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof pid)) break;
    waiting.insert(pid);
  }
  return static_cast<int>(waiting.size());
}

}  // namespace korvane::testing

// Stands in for the C library's flock throughout the test program: a lock
// that another holds is reported, then asked for the way the caller asked,
// whether the store waits by retrying or by blocking; while locks fail,
// each fails.
extern "C" int flock(int fd, int operation) noexcept {
  const auto lock = [fd](int how) { return static_cast<int>(syscall(SYS_flock, fd, how)); };
  if ((operation & LOCK_UN) != 0) return lock(operation);
  if (const int error = korvane::testing::LockError()) {
    errno = error;
    return -1;
  }
  const int result = lock(operation | LOCK_NB);
  if (result == 0 || errno != EWOULDBLOCK) return result;
  korvane::testing::ReportWaiting();
  if ((operation & LOCK_NB) == 0) return lock(operation);
  errno = EWOULDBLOCK;
  return -1;
}
