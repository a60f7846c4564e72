// The two runs over the host releases: registration, the update of every
// release in the fixed order, and its undoing.
#ifndef KORVANE_TOOLLIST_RUN_H_
#define KORVANE_TOOLLIST_RUN_H_

#include <cstdint>

#include "toollist/settings.h"

namespace korvane {

// Updates each release in order; a failure ends the run where it happens.
void RunRegistration(const Settings& settings);

// Removes this edition's entries from every release in the same order; the
// tool lists themselves stay, even when they become empty.
void RunUnregistration(std::int32_t edition);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_RUN_H_
