// Lets a test know that a run found its prefix held and is waiting. A run
// waits by retrying flock, which leaves nothing a test could wait on, so
// the test program puts its own flock in front of the C library's and has
// it report each refused attempt of a process that asked for reports. The
// same flock fails on demand, as where a file system has no locks.
#ifndef KORVANE_TESTS_WINE_PREFIX_LOCK_WAITS_H_
#define KORVANE_TESTS_WINE_PREFIX_LOCK_WAITS_H_

#include "handle/fd.h"

namespace korvane::testing {

class LockWaits {
 public:
  LockWaits();
  LockWaits(const LockWaits&) = delete;
  LockWaits& operator=(const LockWaits&) = delete;

  // In a child before its run: it reports from here on.
  void ReportFromThisProcess();
  // In the parent once every reporting child has started, so that the
  // reports end when they have all ended.
  void StartCounting();
  // Blocks until `processes` different processes have found a lock held,
  // or until all reporting processes have ended; the number that waited.
  int AwaitWaiting(int processes);

 private:
  // Kept open for the whole test: a report into a pipe without a reader
  // would end the reporting run with SIGPIPE.
  korvane::Fd read_{-1};
  korvane::Fd write_{-1};
};

// While it lives, every lock taken in this process, and in those it forks
// meanwhile, fails with `error`.
class FailingLocks {
 public:
  explicit FailingLocks(int error);
  ~FailingLocks();
  FailingLocks(const FailingLocks&) = delete;
  FailingLocks& operator=(const FailingLocks&) = delete;
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_LOCK_WAITS_H_
