// The run-wide settings, set once by the run driver before the tool list is
// first touched and only read afterwards.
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

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_SETTINGS_H_
