// Registration: the update of every host release in the fixed order.
#ifndef KORVANE_TOOLLIST_RUN_H_
#define KORVANE_TOOLLIST_RUN_H_

#include "toollist/settings.h"

namespace korvane {

// Updates each release in order; a failure ends the run where it happens.
void RunRegistration(const Settings& settings);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_RUN_H_
