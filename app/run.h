// The two runs: registration (settings from the two arguments, then the
// update of every host release in the fixed order) and its undoing.
#ifndef KORVANE_APP_RUN_H_
#define KORVANE_APP_RUN_H_

#include <cstdint>
#include <string>

#include "toollist/settings.h"

namespace korvane {

// The edition is the version text's first byte read as a decimal digit;
// anything else, empty text included, raises EConvertError.
std::int32_t EditionOf(const std::string& version_text);

Settings MakeSettings(const std::string& install_folder, const std::string& version_text);

// Updates each release in order; a failure ends the run where it happens.
void RunRegistration(const Settings& settings);

// Removes this edition's entries from every release in the same order; the
// tool lists themselves stay, even when they become empty.
void RunUnregistration(std::int32_t edition);

}  // namespace korvane

#endif  // KORVANE_APP_RUN_H_
