/*
 * Lookups and edits on the in-memory key tree. Names compare byte by byte with ASCII letters
 * folded. Subkeys are kept sorted in that order, so FindSubkey binary-searches and AddSubkey
 * inserts in place; SetValue keeps values sorted the same way. Lookup walks a backslash path
 * through FindSubkey. Touch stamps a key with the current FILETIME and marks it and the hive
 * changed. Mount sets the single hive pointer that Mounted returns.
 */
#include "registry/posix/hive.h"

#include <algorithm>
#include <chrono>

namespace hive {

namespace {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Hive* g_mounted = nullptr;

}  // namespace

Hive::Hive() : root(std::make_shared<Key>()) { root->had_section = false; }

// Only a–z are folded, to upper case, before an unsigned compare. On a shared prefix the shorter
// name sorts first: "ab" < "ABC", while "ab" and "AB" compare equal.
int CompareNames(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(FoldUpper(a[i]));
    const unsigned char y = static_cast<unsigned char>(FoldUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameName(const std::string& a, const std::string& b) { return CompareNames(a, b) == 0; }

// Subkeys stay sorted, so a lookup among the thousands of slots of a busy
// tool list is a binary search.
std::shared_ptr<Key> FindSubkey(const Key& parent, const std::string& name) {
  // lower_bound gives the first slot not before `name`; it is a hit only if the names are the
  // same, so "run" finds "RUN".
  auto at = std::lower_bound(
      parent.subkeys.begin(), parent.subkeys.end(), name,
      [](const std::shared_ptr<Key>& sub, const std::string& n) { return CompareNames(sub->name, n) < 0; });
  return (at != parent.subkeys.end() && SameName((*at)->name, name)) ? *at : nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
  for (auto& value : key.values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

std::shared_ptr<Key> AddSubkey(Key& parent, const std::string& name) {
  auto key = std::make_shared<Key>();
  key->name = name;
  key->parent = &parent;
  // upper_bound places the new key after any of an equal name, which keeps the order; the name is
  // not checked for an existing duplicate.
  auto at = std::upper_bound(
      parent.subkeys.begin(), parent.subkeys.end(), name,
      [](const std::string& n, const std::shared_ptr<Key>& sub) { return CompareNames(n, sub->name) < 0; });
  parent.subkeys.insert(at, key);
  return key;
}

void SetValue(Key& key, Value value) {
  if (Value* old = FindValue(key, value.name)) {
    value.name = old->name;  // the registry keeps the case it first stored
    *old = std::move(value);
    return;
  }
  // A new name goes before the first greater one, keeping the values sorted.
  auto at = std::find_if(key.values.begin(), key.values.end(),
                         [&](const Value& v) { return CompareNames(v.name, value.name) > 0; });
  key.values.insert(at, std::move(value));
}

std::shared_ptr<Key> Lookup(const std::shared_ptr<Key>& from, const std::string& path) {
  std::shared_ptr<Key> key = from;
  std::size_t start = 0;
  // `start <= size` lets the part after the last separator be read. Doubled or trailing separators
  // give empty parts, which are skipped; an empty path returns `from`.
  while (key && start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) key = FindSubkey(*key, path.substr(start, end - start));
    start = end + 1;
  }
  return key;
}

void Touch(Hive& hive, Key& key) {
  key.modified = Now();
  key.dirty = true;
  hive.changed = true;
}

std::uint64_t Now() {
  // FILETIME counts 100 ns ticks from 1601-01-01; the Unix epoch is
  // 11644473600 seconds later.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  // Integer division truncates to the tick; 116444736000000000 is 11644473600 s × 10^7 ticks per
  // second.
  return static_cast<std::uint64_t>(ticks) + 116444736000000000ull;
}

// Replaces the pointer without keeping the earlier one; Mounted returns null until a hive is
// mounted.
void Mount(Hive* hive) { g_mounted = hive; }
Hive* Mounted() { return g_mounted; }

}  // namespace hive
