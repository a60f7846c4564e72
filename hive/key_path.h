// Backslash-separated key paths, as the registry functions take them.
#ifndef KORVANE_HIVE_KEY_PATH_H_
#define KORVANE_HIVE_KEY_PATH_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hive/tree.h"

namespace hive {

// The parts of a path, one at a time. A trailing backslash is allowed; an
// empty part elsewhere (a leading or doubled backslash) makes the path
// malformed.
class PathParts {
 public:
  explicit PathParts(std::string_view path) : path_(path) {}

  // False at the end of the path, or at a malformed part.
  bool Next(std::string_view& part);
  bool Malformed() const { return malformed_; }

 private:
  std::string_view path_;
  std::size_t start_ = 0;
  bool malformed_ = false;
};

// All of a path's parts; false when it is malformed.
bool SplitPath(std::string_view path, std::vector<std::string>& parts);

// Follows a path from `from` without copying its parts, and the links on
// it; null when a part is absent or the path is malformed.
const std::shared_ptr<Key>* Walk(const std::shared_ptr<Key>& from, std::string_view path);
// As Walk, the key itself: for the tests, which look up by path the keys
// they seeded or expect, and hold on to them.
std::shared_ptr<Key> Lookup(const std::shared_ptr<Key>& from, std::string_view path);
// As Walk, for a path given by a caller: names are stored as UTF-16 in a
// saved registry, so a name that is not UTF-8 could not be written back as
// the same name, and names no key in the tree.
const std::shared_ptr<Key>* WalkUtf8(const std::shared_ptr<Key>& from, std::string_view path);

// A path's final name and what comes before it, separator included; a
// trailing separator is no part of either.
struct PathEnd {
  std::string_view prefix;
  std::string_view name;
};
PathEnd SplitLast(std::string_view path);

}  // namespace hive

#endif  // KORVANE_HIVE_KEY_PATH_H_
