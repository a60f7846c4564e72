/*
 * Builds a registration's Settings from its arguments, turning the version text's first character
 * into the edition digit; a string that is not exactly one decimal digit raises a convert error.
 */
#include "toollist/settings.h"

#include "failure/failure.h"

namespace korvane {

std::int32_t EditionOf(const std::string& first_character) {
  if (first_character.size() != 1 || first_character[0] < '0' || first_character[0] > '9')
    RaiseConvertError("'%s' is not a valid integer value", first_character);
  // '7' becomes 7 by subtracting the code of '0'.
  return first_character[0] - '0';
}

Settings MakeSettings(const std::string& install_folder, const std::string& version_text,
                      const std::string& first_character) {
  Settings settings;
  settings.install_folder = install_folder;
  settings.version_text = version_text;
  settings.edition = EditionOf(first_character);
  return settings;
}

}  // namespace korvane
