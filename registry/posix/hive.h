// The stand-in registry's tree: one hive, the current user's, in memory. It
// also carries what is needed to write a loaded registry file back without
// loss: the text each section and value was read from, and what changed.
#ifndef KORVANE_REGISTRY_POSIX_HIVE_H_
#define KORVANE_REGISTRY_POSIX_HIVE_H_

#include <cstdint>
#include <memory>
#include <optional>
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
  // The value's lines as read from a file (a view into the loaded file),
  // continuation lines and final newline included; empty when the value is
  // new or was changed.
  std::string_view raw;
};

// A section of a loaded file: its bytes, the blank lines before its header
// line included.
struct Section {
  std::size_t begin;
  std::size_t end;
};

// A loaded file and its sections in the tree's order: a key's sections (in
// the file's order) before those of its subkeys, subkeys by name. Keys are
// made from it only when first reached, so a run pays for the few keys it
// touches, not for every key of a large file.
struct LoadedFile {
  std::string text;
  std::vector<Section> sections;
};

struct Key {
  std::string name;  // UTF-8, case as stored
  Key* parent = nullptr;
  // In the registry's order; reach them through Values(), which reads a
  // loaded key's values from its sections when they are first asked for.
  mutable std::vector<Value> values;
  mutable bool values_pending = false;
  // In the registry's order; reach them through Subkeys() or FindSubkey().
  // While `subkeys_pending`, these are only the subkeys made so far (from
  // the file or new); the others are still only sections of the file.
  mutable std::vector<std::shared_ptr<Key>> subkeys;
  mutable bool subkeys_pending = false;
  bool deleted = false;   // removed while a handle still pointed at it
  bool volatile_key = false;

  // Modification time, in 100 ns units since 1601 (a FILETIME).
  std::uint64_t modified = 0;

  // Persistence. A loaded key's own sections are file->sections
  // [first_section, own_end), byte for byte as read; those of its subtree
  // follow up to end_section. They are written back as they are unless
  // `dirty`. `options` are the option lines (#class=, #link, ...) other
  // than #time=, kept for when the section has to be written anew.
  const LoadedFile* file = nullptr;
  std::size_t depth = 0;  // key names from the root to here
  std::size_t first_section = 0;
  std::size_t own_end = 0;
  std::size_t end_section = 0;
  bool had_section = false;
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
  // The file the hive was read from, which keys' sections and values point
  // into; null for a registry that was not read from a file.
  std::shared_ptr<const LoadedFile> file;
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
// The same order on names already in UTF-16.
int CompareNameUnits(std::u16string_view a, std::u16string_view b);
// One unit as names compare: folded to lower case.
char16_t FoldNameUnit(char16_t unit);
// A name as UTF-16; a name that is not UTF-8 is read one byte per unit.
std::u16string NameUnits(std::string_view name);

// Finds a direct subkey or value by name; null when absent.
std::shared_ptr<Key> FindSubkey(const Key& parent, std::string_view name);
// The subkey's place in `parent.subkeys`, for walks that need no shared
// ownership until they arrive; null when absent.
const std::shared_ptr<Key>* FindSubkeySlot(const Key& parent, std::string_view name);
// All subkeys, made from the file's sections first where they are not yet.
std::vector<std::shared_ptr<Key>>& Subkeys(const Key& key);
bool HasSubkeys(const Key& key);

Value* FindValue(const Key& key, std::string_view name);
// A copy of the value, read from the key's sections without reading all of
// its values when they are still there.
std::optional<Value> ReadValue(const Key& key, std::string_view name);

// The key's values, read from its sections first if they have not been yet.
std::vector<Value>& Values(const Key& key);

// How many values a key has and the longest name (UTF-8 bytes) and data,
// without reading all of them into memory when they are still in the file.
struct ValueSummary {
  std::size_t count = 0;
  std::size_t longest_name = 0;
  std::size_t longest_data = 0;
};
ValueSummary SummarizeValues(const Key& key);

// The key's own sections as read, one after the other; empty for a key
// without a section of its own.
std::string SectionText(const Key& key);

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
