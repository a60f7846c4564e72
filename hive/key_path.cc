/*
 * Splits backslash-separated key paths into their parts and walks them down the tree from a given
 * key, following links at each part; SplitLast separates a path's final name from the prefix
 * before it.
 */
#include "hive/key_path.h"

#include "hive/link.h"
#include "text/unicode.h"

namespace hive {

bool PathParts::Next(std::string_view& part) {
  if (start_ >= path_.size()) return false;
  std::size_t end = path_.find('\\', start_);
  if (end == std::string_view::npos) end = path_.size();
  // An empty part comes from a leading backslash or from two in a row: "a\\\\b" stops here after
  // "a".
  if (end == start_) {
    malformed_ = true;
    return false;
  }
  part = path_.substr(start_, end - start_);
  // Moves past the separator. After the last part of "a\\" this equals the size, so a trailing
  // backslash ends the path without marking it malformed.
  start_ = end + 1;
  return true;
}

bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  PathParts reader(path);
  std::string_view part;
  while (reader.Next(part)) parts.emplace_back(part);
  return !reader.Malformed();
}

const std::shared_ptr<Key>* Walk(const std::shared_ptr<Key>& from, std::string_view path) {
  const std::shared_ptr<Key>* node = &from;
  PathParts parts(path);
  std::string_view part;
  while (parts.Next(part)) {
    // Each slot points into its parent's subkeys vector, so it holds only until that vector next
    // changes. An empty path returns `from` itself.
    node = FollowLinks(FindSubkeySlot(**node, part));
    if (!node) return nullptr;
  }
  return parts.Malformed() ? nullptr : node;
}

std::shared_ptr<Key> Lookup(const std::shared_ptr<Key>& from, std::string_view path) {
  const std::shared_ptr<Key>* node = Walk(from, path);
  return node ? *node : nullptr;
}

const std::shared_ptr<Key>* WalkUtf8(const std::shared_ptr<Key>& from, std::string_view path) {
  return korvane::IsUtf8(path) ? Walk(from, path) : nullptr;
}

PathEnd SplitLast(std::string_view path) {
  // Only one trailing backslash is dropped: "a\\b\\c\\" gives prefix "a\\b\\" and name "c", and a
  // plain "c" gives an empty prefix.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  const std::size_t split = path.rfind('\\');
  if (split == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, split + 1), path.substr(split + 1)};
}

}  // namespace hive
