/*
 * Reads the edition from the version text's first character, builds the settings, then updates or
 * strips each release in kReleaseKeys order; an exception from one release ends the loop before
 * the later ones.
 */
#include "app/run.h"

#include "app/platform.h"

#include "registry/failure.h"
#include "toollist/layout.h"
#include "toollist/update.h"

namespace korvane {

std::int32_t EditionOf(const std::string& version_text) {
  const std::string first = FirstCharacter(version_text);
  // A first character of more than one byte, or empty text, fails here: "7.2" gives edition 7,
  // while "" or "é1" raises.
  if (first.size() != 1 || first[0] < '0' || first[0] > '9')
    RaiseConvertError("'%s' is not a valid integer value", first);
  return first[0] - '0';
}

Settings MakeSettings(const std::string& install_folder, const std::string& version_text) {
  Settings settings;
  settings.install_folder = install_folder;
  settings.version_text = version_text;
  settings.edition = EditionOf(version_text);
  return settings;
}

void RunRegistration(const Settings& settings) {
  for (const char* release : kReleaseKeys) UpdateToolList(release, settings);
}

void RunUnregistration(std::int32_t edition) {
  for (const char* release : kReleaseKeys) RemoveEditionEntries(release, edition);
}

}  // namespace korvane
