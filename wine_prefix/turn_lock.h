// A run's turn on a Wine prefix: an exclusive flock, waited for as long as
// a run of either build waits for its turn.
#ifndef KORVANE_WINE_PREFIX_TURN_LOCK_H_
#define KORVANE_WINE_PREFIX_TURN_LOCK_H_

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace wine_prefix {

// The time a run waits by: the steady clock, and a sleep between tries.
// Tests pass their own, so that a minute's wait passes at once.
struct TurnClock {
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
};

// Takes an exclusive flock on `fd`, waiting up to kTurnWait while another
// run holds one. Raises ERegistryException naming `prefix` when the wait
// runs out, or when the lock cannot be taken at all.
void TakeTurn(int fd, const std::string& prefix, const TurnClock& clock);

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_TURN_LOCK_H_
