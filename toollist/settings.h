// A registration's settings, made from its arguments before the registry is
// loaded; each run of the task, including one made again, reads the same.
#ifndef KORVANE_TOOLLIST_SETTINGS_H_
#define KORVANE_TOOLLIST_SETTINGS_H_

#include <cstdint>
#include <string>

namespace korvane {

struct Settings {
  std::string install_folder;
  std::string version_text;
  std::int32_t edition = 0;
};

// The edition is the version text's first character read as a decimal
// digit. The character comes as the platform's text reads it, so that a
// failure names all of it; anything else, none included, raises
// EConvertError.
std::int32_t EditionOf(const std::string& first_character);

Settings MakeSettings(const std::string& install_folder, const std::string& version_text,
                      const std::string& first_character);

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_SETTINGS_H_
