/*
 * Updates each release's tool list in kReleaseKeys order; a raise skips the later releases.
 */
#include "toollist/run.h"

#include "toollist/layout.h"
#include "toollist/update.h"

namespace korvane {

void RunRegistration(const Settings& settings) {
  for (const char* release : kReleaseKeys) UpdateToolList(release, settings);
}

}  // namespace korvane
