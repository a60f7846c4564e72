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

struct ProfileFailure {
  std::string text;  // the profile and why it failed
  const void* site;
};

// The hive is let go only once nothing of the update holds a key in it, and
// the turn only once the hive is let go.
void UpdateProfile(const Profile& profile, const std::function<void()>& update) {
  const UserTurn turn(profile.sid, kTurnWait);
  UserHive hive(profile);
  if (!hive.Root()) return;
  {
    const HiveAsCurrentUser as_current_user(hive.Root());
    update();
  }
  hive.Release();
}

[[noreturn]] void RaiseFailures(const std::vector<ProfileFailure>& failures, std::size_t profiles) {
  std::string message = std::to_string(failures.size()) + " of " + std::to_string(profiles) + " profiles failed: ";
  for (std::size_t i = 0; i < failures.size(); ++i) message += (i ? "; " : "") + failures[i].text;
  throw ERegistryException(message, failures.front().site);
}

}  // namespace

void UpdateEveryProfile(const std::function<void()>& update) {
  const HivePrivileges privileges;
  const std::vector<Profile> profiles = MachineProfiles();
  std::vector<ProfileFailure> failures;
  for (const Profile& profile : profiles) {
    try {
      UpdateProfile(profile, update);
    } catch (const ERegistryException& failure) {
      failures.push_back({profile.Shown() + ": " + failure.Message(), failure.Site()});
    }
  }
  if (!failures.empty()) RaiseFailures(failures, profiles.size());
}

}  // namespace korvane
