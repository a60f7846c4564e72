// The update of every user's tool lists on the machine, logged on or not:
// each profile's hive, in turn, stands for HKEY_CURRENT_USER while the
// update runs, inside that user's own turn.
#ifndef KORVANE_PROFILES_EVERY_PROFILE_WIN_H_
#define KORVANE_PROFILES_EVERY_PROFILE_WIN_H_

#include "toollist/settings.h"

namespace korvane {

// What a run makes of one profile's tool lists: the registration, or its
// undoing, which reads the edition alone.
using ProfileUpdate = void (*)(const Settings& settings);

// Runs `update` once for each profile of MachineProfiles, in its order. A
// profile that fails (its hive in use, a marker of the wrong type) does not
// stop the others; once all have had their run, raises one
// ERegistryException, at the place of the first failure, whose message
// names each profile that failed and why. Raises before any profile when
// the privileges to load hives cannot be had or the profile list cannot be
// read.
void UpdateEveryProfile(ProfileUpdate update, const Settings& settings);

}  // namespace korvane

#endif  // KORVANE_PROFILES_EVERY_PROFILE_WIN_H_
