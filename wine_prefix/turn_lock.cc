/*
 * Polls a non-blocking exclusive flock every 100 ms against a deadline from the passed clock,
 * raising a registry error on timeout or on any other failure.
 */
#include "wine_prefix/turn_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "failure/failure.h"
#include "registry/turn_wait.h"

namespace wine_prefix {

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(100);

}  // namespace

void TakeTurn(int fd, const std::string& prefix, const TurnClock& clock) {
  const auto deadline = clock.now() + korvane::kTurnWait;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EINTR is retried like contention; any other errno cannot clear by waiting.
    if (errno != EWOULDBLOCK && errno != EINTR)
      korvane::RaiseRegistryError("Cannot lock the Wine prefix '" + prefix + "': " + std::strerror(errno));
    if (clock.now() >= deadline)
      korvane::RaiseRegistryError("The Wine prefix '" + prefix + "' is held by another registration run");
    clock.sleep(kLockPoll);
  }
}

}  // namespace wine_prefix
