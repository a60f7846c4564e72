#include "registry/key_tree.h"

#include <deque>
#include <utility>

#include "registry/key_handle.h"

namespace korvane {

namespace {

// Longer names than any key can have; only a runaway doubling reaches it.
constexpr std::size_t kNameBufferLimit = 1 << 16;

// How often a listing that the key's changes overtook is made again before
// the caller falls back on what needs no listing.
constexpr int kListingTries = 3;

struct KeyState {
  DWORD subkeys = 0;
  DWORD longest = 0;
  FILETIME written = {};
  bool SameAs(const KeyState& other) const {
    return subkeys == other.subkeys && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
  }
};

bool QueryState(HKEY key, KeyState& state) {
  return QueryRegKeyInfo(key, &state.subkeys, &state.longest, &state.written) == ERROR_SUCCESS;
}

// One pass over the key's subkeys by index. The longest name the key
// reports may be outgrown by a name added meanwhile: a name that does not
// fit is asked for again with a larger buffer. False when the key cannot
// be listed, or when it ran out of subkeys early, as it does when another
// program deletes some during the pass.
bool ListOnce(HKEY key, const KeyState& state, std::vector<RegName>& names) {
  names.clear();
  names.reserve(state.subkeys);
  std::vector<RegChar> buffer(state.longest + 1);
  for (DWORD index = 0; index < state.subkeys;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG rc = EnumRegKey(key, index, buffer.data(), &size);
    if (rc == ERROR_MORE_DATA && buffer.size() < kNameBufferLimit) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) return false;
    names.emplace_back(buffer.data(), size);
    ++index;
  }
  return true;
}

}  // namespace

bool ListSubkeys(HKEY key, std::vector<RegName>& names) {
  for (int attempt = 0; attempt < kListingTries; ++attempt) {
    KeyState before;
    KeyState after;
    if (!QueryState(key, before)) break;
    if (ListOnce(key, before, names) && QueryState(key, after) && after.SameAs(before)) return true;
  }
  names.clear();
  return false;
}

bool DeleteTree(HKEY parent, const RegChar* name) {
  // One level of the walk down: a key held open, with the subkeys still to
  // remove from it.
  struct Level {
    Level(HKEY parent, RegName name) : parent(parent), name(std::move(name)) {
      if (OpenRegKey(parent, this->name.c_str(), KEY_ALL_ACCESS, &key.Out()) == ERROR_SUCCESS)
        ListSubkeys(key.Get(), subkeys);  // unlisted, the key stays and its removal fails
    }
    HKEY parent;
    RegName name;
    KeyHandle key;
    std::vector<RegName> subkeys;
  };
  // A chain of keys can be far deeper than the stack allows calls; a deque
  // keeps each level, and so its open key, in place while levels come and
  // go above it.
  std::deque<Level> levels;
  levels.emplace_back(parent, RegName(name));
  bool removed = false;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.subkeys.empty()) {
      RegName sub = std::move(level.subkeys.back());
      level.subkeys.pop_back();
      levels.emplace_back(level.key.Get(), std::move(sub));
      continue;
    }
    const HKEY above = level.parent;
    const RegName gone = std::move(level.name);
    levels.pop_back();  // closes the key before its removal
    removed = DeleteRegKey(above, gone.c_str()) == ERROR_SUCCESS;
  }
  return removed;
}

}  // namespace korvane
