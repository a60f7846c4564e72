#include "toollist/run.h"

#include <algorithm>

#include "toollist/layout.h"
#include "toollist/update.h"

namespace korvane {

void RunRegistration(const Settings& settings) {
  for (const char* release : kReleaseKeys) UpdateToolList(release, settings);
}

void RunUnregistration(std::int32_t edition) {
  for (const char* release : kReleaseKeys) RemoveEditionEntries(release, edition);
}

void RunRegistrationWhenMissing(const Settings& settings) {
  const bool entered = std::all_of(kReleaseKeys.begin(), kReleaseKeys.end(), [&](const char* release) {
    return HoldsEditionEntry(release, settings.edition);
  });
  if (!entered) RunRegistration(settings);
}

}  // namespace korvane
