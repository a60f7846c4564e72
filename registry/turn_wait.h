// How long a run waits for another run of the same user to finish with the
// tool lists before it gives up with a report, so that an installer can
// show it and try again: one figure for both builds, which stand in line
// in their own ways (a mutex named for the user on Windows, a lock on the
// Wine prefix's user.reg on Linux).
#ifndef KORVANE_REGISTRY_TURN_WAIT_H_
#define KORVANE_REGISTRY_TURN_WAIT_H_

#include <chrono>

namespace korvane {

constexpr std::chrono::seconds kTurnWait{60};

}  // namespace korvane

#endif  // KORVANE_REGISTRY_TURN_WAIT_H_
