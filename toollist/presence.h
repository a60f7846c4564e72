// The look-up that the run at each logon makes: whether the user's tool
// lists already hold the edition, so that it registers only when one does
// not, and otherwise writes nothing.
#ifndef KORVANE_TOOLLIST_PRESENCE_H_
#define KORVANE_TOOLLIST_PRESENCE_H_

#include "toollist/settings.h"

namespace korvane {

// Runs the registration (RunRegistration) when some release's tool list, one
// that the registration would write to, holds no entry of this edition: a
// list that the host has made since the install. Otherwise changes nothing.
// The look-up raises as the sweep does on a marker of the wrong form.
void RunRegistrationWhenMissing(const Settings& settings);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_PRESENCE_H_
