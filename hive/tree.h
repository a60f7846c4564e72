// The stand-in registry's tree: one hive, the current user's, in memory.
// Keys made from a stored registry carry their origin, which makes their
// values and subkeys only when a caller first reaches them: a run pays for
// the few keys it touches, not for every key of a large registry.
#ifndef KORVANE_HIVE_TREE_H_
#define KORVANE_HIVE_TREE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

// A value's number for a value its key's origin did not make.
constexpr std::size_t kMadeHere = static_cast<std::size_t>(-1);

struct Value {
  std::string name;  // UTF-8, case as stored; empty is the default value
  std::uint32_t type = 0;
  // As the registry keeps it: the string types as UTF-16LE, with their
  // terminating NUL when the writer gave one.
  std::vector<std::uint8_t> data;
  // The number its key's origin gave it, for as long as it stays as made.
  std::size_t from_origin = kMadeHere;
};

struct Key;

// What a key was made from, which makes the rest of it on demand.
class Origin {
 public:
  virtual ~Origin() = default;
  // All of the key's values, in the registry's order.
  virtual std::vector<Value> MakeValues() const = 0;
  // One value without making the others; null when absent.
  virtual std::optional<Value> FindValue(std::string_view name) const = 0;
  // True when making every subkey at once costs little: every later lookup
  // is then one binary search.
  virtual bool FewSubkeys() const = 0;
  // Makes the subkeys not yet made, each at its place among `parent.subkeys`;
  // those made before keep their place and identity.
  virtual void MakeAllSubkeys(const Key& parent) const = 0;
  // Makes the subkey called `name` and puts it at its place; null when the
  // origin has none of that name.
  virtual const std::shared_ptr<Key>* MakeSubkey(const Key& parent, std::string_view name) const = 0;
  // Lists the subkeys by name alone, made or not, without making any: the
  // name of the first still there from `place` on (0 for the first of
  // all), and in `place` where the next is looked for. False past the last.
  virtual bool NextSubkey(std::size_t& place, std::string& name) const = 0;
  // A subkey is deleted: no later lookup or listing finds it here. False
  // once none of the origin's subkeys is left.
  virtual bool Forget(const Key& subkey) = 0;
  // The key has changed since it was made.
  virtual void Changed() = 0;
  // A registry link, whose SymbolicLinkValue names the key it stands for.
  virtual bool IsLink() const = 0;
};

// A place in a listing of a key of many subkeys, not all made: the subkey
// at `index` is the next one of the origin's from `place` on or the made
// one at `made`, whichever comes first.
struct ListingPlace {
  std::size_t index = 0;
  std::size_t place = 0;
  std::size_t made = 0;
};

// What listing such a key has found out: where the next index starts and,
// once counted, the number of subkeys and the longest name.
struct Listing {
  static constexpr std::size_t kUncounted = static_cast<std::size_t>(-1);
  ListingPlace next;
  std::size_t count = kUncounted;
  std::size_t longest = 0;
};

struct Key {
  std::string name;  // UTF-8, case as stored
  Key* parent = nullptr;
  // In the registry's order; reach them through Values(), which has the
  // origin make them first while `values_pending`.
  mutable std::vector<Value> values;
  mutable bool values_pending = false;
  // In the registry's order; reach them through Subkeys() or FindSubkey().
  // While `subkeys_pending`, these are only the subkeys made so far.
  mutable std::vector<std::shared_ptr<Key>> subkeys;
  mutable bool subkeys_pending = false;
  // Kept between the calls of a listing (see SubkeyName); any change to
  // `subkeys` forgets it.
  mutable Listing listed;
  bool deleted = false;  // removed while a handle still pointed at it
  // Modification time, in 100 ns units since 1601 (a FILETIME).
  std::uint64_t modified = 0;
  // Null for a key made here.
  std::unique_ptr<Origin> origin;
};

struct Hive {
  Hive();
  std::shared_ptr<Key> root;
  bool changed = false;  // anything written or deleted since it was made
};

// Finds a direct subkey by name; null when absent.
std::shared_ptr<Key> FindSubkey(const Key& parent, std::string_view name);
// The subkey's place in `parent.subkeys`, for walks that need no shared
// ownership until they arrive; null when absent.
const std::shared_ptr<Key>* FindSubkeySlot(const Key& parent, std::string_view name);
// All subkeys, the origin's made first where they are not yet.
std::vector<std::shared_ptr<Key>>& Subkeys(const Key& key);
bool HasSubkeys(const Key& key);
// The number of subkeys and, if asked, the longest name in UTF-16 units;
// and the name of the subkey at `index`, false past the last. Neither makes
// the subkeys of a key that has many: listing them in order costs one step
// each.
std::size_t CountSubkeys(const Key& key, std::size_t* longest = nullptr);
bool SubkeyName(const Key& key, std::size_t index, std::string& name);
// Takes a made subkey out of its parent, which never makes it again.
void RemoveSubkey(const Key& parent, const Key& subkey);
// Puts a made subkey at its sorted place and returns that place.
const std::shared_ptr<Key>* InsertSubkey(const Key& parent, std::shared_ptr<Key> key);
// Makes a new, empty subkey at its sorted place and returns it.
std::shared_ptr<Key> AddSubkey(Key& parent, const std::string& name);

// The key's values, made first if they have not been yet.
std::vector<Value>& Values(const Key& key);
Value* FindValue(const Key& key, std::string_view name);
// A copy of the value, without making all of the key's values.
std::optional<Value> ReadValue(const Key& key, std::string_view name);
// Sets a value at its sorted place, replacing one of the same name.
void SetValue(Key& key, Value value);

// Marks the key changed now.
void Touch(Hive& tree, Key& key);

// Key times count 100 ns ticks from 1601-01-01, as a FILETIME does.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01

// The current time as a FILETIME count.
std::uint64_t Now();

}  // namespace hive

#endif  // KORVANE_HIVE_TREE_H_
