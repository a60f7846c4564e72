#include "toollist/run.h"

#include "toollist/layout.h"
#include "toollist/update.h"

namespace korvane {

void RunRegistration(const Settings& settings) {
  for (const char* release : kReleaseKeys) UpdateToolList(release, settings);
}

void RunUnregistration(std::int32_t edition) {
  for (const char* release : kReleaseKeys) RemoveEditionEntries(release, edition);
}

}  // namespace korvane
