#include "registry/key_tree.h"

#include <cstddef>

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
// program deletes some during the pass. The names go after those already
// in `names`.
bool ListOnce(HKEY key, const KeyState& state, std::vector<RegName>& names) {
  // A fresh list is made to measure; one added to grows as it must, so
  // that adding level after level costs no copy of it each time.
  if (names.empty()) names.reserve(state.subkeys);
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

// ListSubkeys, after the names already in `names`; false, with `names` as
// it was, when no pass held still.
bool AppendSubkeys(HKEY key, std::vector<RegName>& names) {
  const std::size_t before_listing = names.size();
  for (int attempt = 0; attempt < kListingTries; ++attempt) {
    KeyState before;
    KeyState after;
    if (!QueryState(key, before)) break;
    if (ListOnce(key, before, names) && QueryState(key, after) && after.SameAs(before)) return true;
    names.erase(names.begin() + before_listing, names.end());
  }
  return false;
}

// The keys that a tree's removal holds open, one for each level it has gone
// down; each knows where the names of its subkeys begin in the walk's list.
// All are closed on every path out.
class OpenLevels {
 public:
  struct Level {
    HKEY key;  // null when the key did not open
    std::size_t first_subkey;
  };
  OpenLevels() = default;
  ~OpenLevels() {
    while (!levels_.empty()) Leave();
  }
  OpenLevels(const OpenLevels&) = delete;
  OpenLevels& operator=(const OpenLevels&) = delete;

  bool Empty() const { return levels_.empty(); }
  const Level& Deepest() const { return levels_.back(); }
  // Opens the key `name` below `parent` and adds the names of its subkeys
  // to `names`.
  void Enter(HKEY parent, const RegChar* name, std::vector<RegName>& names) {
    HKEY key = nullptr;
    if (OpenRegKey(parent, name, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) key = nullptr;
    levels_.push_back({key, names.size()});
    if (key) AppendSubkeys(key, names);  // unlisted, the key stays and its removal fails
  }
  // Closes the deepest key.
  void Leave() {
    if (levels_.back().key) RegCloseKey(levels_.back().key);
    levels_.pop_back();
  }

 private:
  std::vector<Level> levels_;
};

}  // namespace

bool ListSubkeys(HKEY key, std::vector<RegName>& names) {
  names.clear();
  return AppendSubkeys(key, names);
}

bool DeleteTree(HKEY parent, const RegChar* name) {
  // The names of the subkeys still to remove: each level's come after the
  // name of the key they belong to, so the deepest level's are last, the
  // highest index last of all. A chain of keys can be far deeper than the
  // stack allows calls: the walk keeps its levels on the heap.
  std::vector<RegName> names;
  OpenLevels levels;
  levels.Enter(parent, name, names);
  for (;;) {
    if (names.size() > levels.Deepest().first_subkey) {
      levels.Enter(levels.Deepest().key, names.back().c_str(), names);
      continue;
    }
    levels.Leave();  // the key is closed before its removal
    if (levels.Empty()) return DeleteRegKey(parent, name) == ERROR_SUCCESS;
    DeleteRegKey(levels.Deepest().key, names.back().c_str());
    names.pop_back();
  }
}

}  // namespace korvane
