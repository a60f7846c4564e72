#include "hive/tree.h"

#include <algorithm>
#include <chrono>

#include "hive/name_order.h"

namespace hive {

Hive::Hive() : root(std::make_shared<Key>()) {}

namespace {

const std::shared_ptr<Key>* FindMade(const Key& parent, std::string_view name) {
  std::size_t low = 0;
  std::size_t high = parent.subkeys.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareNames(parent.subkeys[middle]->name, name);
    if (order == 0) return &parent.subkeys[middle];
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return nullptr;
}

// Values stay sorted too.
std::vector<Value>::iterator ValuePlace(std::vector<Value>& values, std::string_view name) {
  return std::lower_bound(values.begin(), values.end(), name,
                          [](const Value& v, std::string_view n) { return CompareNames(v.name, n) < 0; });
}

Value* FindValueIn(std::vector<Value>& values, std::string_view name) {
  const auto at = ValuePlace(values, name);
  return at != values.end() && SameName(at->name, name) ? &*at : nullptr;
}

// Whether a key's subkeys are listed without being made: thousands of keys
// made to be listed would cost many times the file's size.
bool ListsUnmade(const Key& key) { return key.subkeys_pending && !key.origin->FewSubkeys(); }

// One step of a listing of the origin's subkeys, made or not, and the
// subkeys made here among them: the name at `from`, and where the next is.
bool Step(const Key& key, const ListingPlace& from, std::string& name, ListingPlace& next) {
  std::size_t place = from.place;
  std::string listed;
  const bool unmade = key.origin->NextSubkey(place, listed);
  const bool made = from.made < key.subkeys.size();
  if (!unmade && !made) return false;
  // The same name on both sides is one key: made from the origin.
  const int order = !made ? -1 : !unmade ? 1 : CompareNames(listed, key.subkeys[from.made]->name);
  next = {from.index + 1, order <= 0 ? place : from.place, order >= 0 ? from.made + 1 : from.made};
  name = order <= 0 ? std::move(listed) : key.subkeys[from.made]->name;
  return true;
}

}  // namespace

// Subkeys stay sorted, so a lookup among the thousands of slots of a busy
// tool list is a binary search.
const std::shared_ptr<Key>* FindSubkeySlot(const Key& parent, std::string_view name) {
  if (parent.subkeys_pending && parent.origin->FewSubkeys()) Subkeys(parent);
  if (const std::shared_ptr<Key>* made = FindMade(parent, name)) return made;
  if (!parent.subkeys_pending) return nullptr;
  return parent.origin->MakeSubkey(parent, name);
}

std::shared_ptr<Key> FindSubkey(const Key& parent, std::string_view name) {
  const std::shared_ptr<Key>* slot = FindSubkeySlot(parent, name);
  return slot ? *slot : nullptr;
}

std::vector<std::shared_ptr<Key>>& Subkeys(const Key& key) {
  if (key.subkeys_pending) {
    key.origin->MakeAllSubkeys(key);
    key.subkeys_pending = false;
  }
  return key.subkeys;
}

bool HasSubkeys(const Key& key) { return !key.subkeys.empty() || key.subkeys_pending; }

// A listing counts before and after it lists: the count is kept until the
// subkeys change.
std::size_t CountSubkeys(const Key& key, std::size_t* longest) {
  if (!ListsUnmade(key)) {
    if (longest) *longest = 0;
    for (const auto& sub : Subkeys(key))
      if (longest) *longest = std::max(*longest, NameUnits(sub->name).size());
    return key.subkeys.size();
  }
  Listing& listed = key.listed;
  if (listed.count == Listing::kUncounted) {
    ListingPlace at;
    std::string name;
    std::size_t most = 0;
    for (ListingPlace next; Step(key, at, name, next); at = next) most = std::max(most, NameUnits(name).size());
    listed.count = at.index;
    listed.longest = most;
  }
  if (longest) *longest = listed.longest;
  return listed.count;
}

// A listing asks for one index after the other: each call goes on from
// where the last one ended. Asked for an earlier index, or the same one
// again, it starts over.
bool SubkeyName(const Key& key, std::size_t index, std::string& name) {
  if (!ListsUnmade(key)) {
    const std::vector<std::shared_ptr<Key>>& subkeys = Subkeys(key);
    if (index >= subkeys.size()) return false;
    name = subkeys[index]->name;
    return true;
  }
  ListingPlace& at = key.listed.next;
  if (index < at.index) at = ListingPlace();
  for (ListingPlace next; Step(key, at, name, next);) {
    const bool found = at.index == index;
    at = next;
    if (found) return true;
  }
  return false;
}

// Found by its name, not by a walk past its siblings: removing a key's
// thousands of subkeys one by one then costs each a binary search.
void RemoveSubkey(const Key& parent, const Key& subkey) {
  const std::shared_ptr<Key>* slot = FindMade(parent, subkey.name);
  parent.subkeys.erase(parent.subkeys.begin() + (slot - parent.subkeys.data()));
  parent.listed = Listing();
  if (parent.subkeys_pending && !parent.origin->Forget(subkey)) parent.subkeys_pending = false;
}

const std::shared_ptr<Key>* InsertSubkey(const Key& parent, std::shared_ptr<Key> key) {
  auto at = std::upper_bound(
      parent.subkeys.begin(), parent.subkeys.end(), key->name,
      [](const std::string& n, const std::shared_ptr<Key>& sub) { return CompareNames(n, sub->name) < 0; });
  parent.listed = Listing();
  return &*parent.subkeys.insert(at, std::move(key));
}

std::shared_ptr<Key> AddSubkey(Key& parent, const std::string& name) {
  auto key = std::make_shared<Key>();
  key->name = name;
  key->parent = &parent;
  return *InsertSubkey(parent, std::move(key));
}

std::vector<Value>& Values(const Key& key) {
  if (key.values_pending) {
    key.values_pending = false;
    key.values = key.origin->MakeValues();
  }
  return key.values;
}

Value* FindValue(const Key& key, std::string_view name) { return FindValueIn(Values(key), name); }

std::optional<Value> ReadValue(const Key& key, std::string_view name) {
  if (key.values_pending) return key.origin->FindValue(name);
  const Value* value = FindValueIn(key.values, name);
  return value ? std::optional<Value>(*value) : std::nullopt;
}

void SetValue(Key& key, Value value) {
  std::vector<Value>& values = Values(key);
  value.from_origin = kMadeHere;
  const auto at = ValuePlace(values, value.name);
  if (at != values.end() && SameName(at->name, value.name)) {
    value.name = at->name;  // the registry keeps the case it first stored
    *at = std::move(value);
    return;
  }
  values.insert(at, std::move(value));
}

void Touch(Hive& tree, Key& key) {
  key.modified = Now();
  tree.changed = true;
  if (key.origin) key.origin->Changed();
}

std::uint64_t Now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  return static_cast<std::uint64_t>(ticks + kUnixEpochTicks);
}

}  // namespace hive
