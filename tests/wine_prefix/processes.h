// Processes a test runs beside its own: another run of the store, a
// stand-in wineserver, another program saving user.reg.
#ifndef KORVANE_TESTS_WINE_PREFIX_PROCESSES_H_
#define KORVANE_TESTS_WINE_PREFIX_PROCESSES_H_

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "handle/fd.h"

namespace korvane::testing {

// Runs `body` in a child process that ends with the status it returns, or
// with 1 when it throws.
inline pid_t Spawn(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  int status = 1;
  try {
    status = body();
  } catch (...) {
  }
  _exit(status);
}

// The exit status of `child`, or -1 when a signal ended it.
inline int ExitStatus(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One process tells another that it may go on.
class Handshake {
 public:
  Handshake() {
    int fds[2] = {-1, -1};
    if (pipe(fds) == 0) {
      read_.Reset(fds[0]);
      write_.Reset(fds[1]);
    }
  }
  void Send() { (void)!write(write_.Get(), "x", 1); }
  // False when nothing came within the limit. The waiting side holds the
  // pipe's other end too, so a sender that died would never be seen as an
  // end of file: the limit keeps such a test from hanging.
  bool Await() {
    pollfd ready{read_.Get(), POLLIN, 0};
    int polled;
    while ((polled = poll(&ready, 1, kAwaitMs)) < 0 && errno == EINTR) {
    }
    char byte;
    return polled == 1 && read(read_.Get(), &byte, 1) == 1;
  }

 private:
  // Far beyond any step a loaded machine takes.
  static constexpr int kAwaitMs = 120000;

  korvane::Fd read_{-1};
  korvane::Fd write_{-1};
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_PROCESSES_H_
