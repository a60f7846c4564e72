// The stand-in registry's tree: one hive, the current user's, in memory. It
// also carries what is needed to write a loaded registry file back without
// loss: the text each section and value was read from, and what changed.
#ifndef KORVANE_REGISTRY_POSIX_HIVE_H_
#define KORVANE_REGISTRY_POSIX_HIVE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

struct Value {
  std::string name;  // UTF-8, case as stored; empty is the default value
  std::uint32_t type = 0;
  // As the registry keeps it: the string types (1, 2, 7) as UTF-16LE, with
  // their terminating NUL when the writer gave one.
  std::vector<std::uint8_t> data;
  // The value's lines as read from a file (a view into the hive's source),
  // continuation lines and final newline included; empty when the value is
  // new or was changed.
  std::string_view raw;
};

struct Key {
  std::string name;  // UTF-8, case as stored
  Key* parent = nullptr;
  // In the registry's order; reach them through Values(), which reads a
  // loaded key's values from its section when they are first asked for.
  mutable std::vector<Value> values;
  mutable bool values_pending = false;
  std::vector<std::shared_ptr<Key>> subkeys;  // in the registry's order
  bool deleted = false;   // removed while a handle still pointed at it
  bool volatile_key = false;

  // Modification time, in 100 ns units since 1601 (a FILETIME).
  std::uint64_t modified = 0;

  // Persistence. `section` is the key's whole section as read (header
  // line, option lines, values), byte for byte, a view into the hive's
  // source (or into `merged_section` for a key given twice); it is written
  // back as is unless `dirty`. `options` are the option lines (#class=,
  // #link, ...) other than #time=, kept for when the section has to be
  // written anew.
  bool had_section = false;
  std::string_view section;
  std::shared_ptr<std::string> merged_section;
  std::vector<std::string> options;
  bool dirty = false;

  // Injected faults, for tests; never persisted.
  bool deny_full_access = false;  // opens asking for more than read fail
  bool deny_delete = false;       // RegDeleteKeyA on it fails
  bool deny_new_subkeys = false;  // creating a subkey under it fails
  bool deny_listing = false;      // listing its subkeys fails
};

struct Hive {
  Hive();
  std::shared_ptr<Key> root;
  // The file the hive was read from, which sections and values point into.
  std::string source;
  // Everything before the first section of a loaded file, byte for byte.
  std::string preamble;
  // Value writes with these names (matched as registry names) fail, for tests.
  std::set<std::string> failing_value_names;
  bool changed = false;  // anything written or deleted since load

  // Where the last key open's path led before its final part: a sweep opens
  // thousands of paths that differ only there. Holding both keys keeps their
  // addresses from being reused; a deleted `parent` is never taken again.
  struct OpenedParent {
    std::shared_ptr<Key> base;
    std::string prefix;  // the path up to and including its last separator
    std::shared_ptr<Key> parent;
  };
  OpenedParent last_opened;
};

// Names compare as the registry compares them: without regard to case
// (UTF-16 units fold to lower case, as Wine's sort order does).
int CompareNames(std::string_view a, std::string_view b);
bool SameName(std::string_view a, std::string_view b);

// Finds a direct subkey or value by name; null when absent.
std::shared_ptr<Key> FindSubkey(const Key& parent, std::string_view name);
// The subkey's place in `parent.subkeys`, for walks that need no shared
// ownership until they arrive; null when absent.
const std::shared_ptr<Key>* FindSubkeySlot(const Key& parent, std::string_view name);
Value* FindValue(const Key& key, std::string_view name);

// The key's values, read from its section first if it has not been yet.
std::vector<Value>& Values(const Key& key);

// Inserts a new subkey at its sorted place and returns it.
std::shared_ptr<Key> AddSubkey(Key& parent, const std::string& name);
// Sets a value at its sorted place, replacing one of the same name.
void SetValue(Key& key, Value value);
void SetValueIn(std::vector<Value>& values, Value value);

// Follows a backslash-separated path (empty parts skipped) from `from`;
// null when some part is absent.
std::shared_ptr<Key> Lookup(const std::shared_ptr<Key>& from, const std::string& path);

// Marks the key changed now: its section is written anew on save.
void Touch(Hive& hive, Key& key);

// The current time as a FILETIME count.
std::uint64_t Now();

// The process's current-user hive, which the registry functions act on.
// Tests and the program's start-up mount one before any registry call.
void Mount(Hive* hive);
Hive* Mounted();

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_HIVE_H_
