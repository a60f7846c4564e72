#include "hive/link.h"

#include <optional>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "hive/name_order.h"
#include "hive/value_types.h"
#include "text/unicode.h"

namespace hive {

namespace {

// As Wine 8, whose name lookup follows a link inside the lookup that met it
// and gives up past as many lookups inside one another (server/object.c).
constexpr int kMaxLinks = 32;
// Wine keeps the current user's hive under this name, whoever the user.
constexpr std::string_view kUserHive = "\\Registry\\User\\S-1-5-21-0-0-0-1000";
constexpr char kLinkValue[] = "SymbolicLinkValue";

std::string PathOf(const Key& key) {
  if (!key.parent || !key.parent->parent) return key.name;
  return PathOf(*key.parent) + "\\" + key.name;
}

const Key& RootOf(const Key& key) {
  const Key* root = &key;
  while (root->parent) root = root->parent;
  return *root;
}

// The target's path below the user's hive; raises for one elsewhere.
std::string PathInUserHive(const Key& link, const std::string& target) {
  const std::string_view head = std::string_view(target).substr(0, kUserHive.size());
  const bool inside = SameName(head, kUserHive) && (target.size() == head.size() || target[head.size()] == '\\');
  if (!inside)
    korvane::RaiseRegistryError("The registry key 'HKEY_CURRENT_USER\\" + PathOf(link) + "' is a link to '" +
                                target + "', outside the current user's registry; it is not followed");
  return target.substr(head.size());
}

const std::shared_ptr<Key>* Follow(const std::shared_ptr<Key>* slot, int links) {
  if (!slot || !(*slot)->origin || !(*slot)->origin->IsLink()) return slot;
  const Key& link = **slot;
  // Going on as if the key were absent would skip the release in silence.
  if (links == kMaxLinks)
    korvane::RaiseRegistryError("The registry key 'HKEY_CURRENT_USER\\" + PathOf(link) +
                                "' is a link reached through " + std::to_string(kMaxLinks) +
                                " links in a row, more than the registry follows");
  const std::optional<Value> value = ReadValue(link, kLinkValue);
  if (!value || value->type != REG_LINK) return nullptr;
  const std::string path = PathInUserHive(link, korvane::Utf16ToUtf8(korvane::UnpackUtf16Le(value->data)));
  // Doubled backslashes part nothing, as the registry reads a path.
  const std::shared_ptr<Key>* at = nullptr;
  const Key* parent = &RootOf(link);
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) {
      at = Follow(FindSubkeySlot(*parent, std::string_view(path).substr(start, end - start)), links + 1);
      if (!at) return nullptr;
      parent = at->get();
    }
    start = end + 1;
  }
  return at;  // null for the hive's root, which no slot holds
}

}  // namespace

const std::shared_ptr<Key>* FollowLinks(const std::shared_ptr<Key>* slot) { return Follow(slot, 0); }

}  // namespace hive
