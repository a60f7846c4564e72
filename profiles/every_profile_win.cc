#include "profiles/every_profile_win.h"

#include <string>
#include <vector>

#include "app/user_turns_win.h"
#include "failure/failure.h"
#include "profiles/hive_as_current_user_win.h"
#include "profiles/hive_privileges_win.h"
#include "profiles/profile_list_win.h"
#include "profiles/user_hive_win.h"
#include "registry/turn_wait.h"

namespace korvane {

namespace {

// The hive is let go only once nothing of the update holds a key in it, and
// the turn only once the hive is let go.
void UpdateProfile(const Profile& profile, ProfileUpdate update, const Settings& settings) {
  const UserTurn turn(profile.sid, kTurnWait);
  UserHive hive(profile);
  if (!hive.Root()) return;
  {
    const HiveAsCurrentUser as_current_user(hive.Root());
    update(settings);
  }
  hive.Release();
}

}  // namespace

void UpdateEveryProfile(ProfileUpdate update, const Settings& settings) {
  const HivePrivileges privileges;
  const std::vector<Profile> profiles = MachineProfiles();
  int failures = 0;
  std::string failed;  // each profile that failed, and why
  const void* first_site = nullptr;
  for (const Profile& profile : profiles) {
    try {
      UpdateProfile(profile, update, settings);
    } catch (const ERegistryException& failure) {
      if (failures++ == 0) first_site = failure.Site();
      else failed += "; ";
      failed += profile.Shown();
      failed += ": ";
      failed += failure.Message();
    }
  }
  if (failures == 0) return;
  const std::string counted = std::to_string(failures) + " of " + std::to_string(static_cast<int>(profiles.size()));
  throw ERegistryException(counted + " profiles failed: " + failed, first_site);
}

}  // namespace korvane
