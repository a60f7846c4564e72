// The stand-in registry functions, acting on a mounted hive. They keep the
// documented contracts the registry class relies on: result codes, size
// handling with ERROR_MORE_DATA, names without regard to case, a key with
// subkeys refusing deletion, and handles outliving the deletion of their key.
#include "registry/posix/winreg.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "registry/posix/faults.h"
#include "registry/posix/key_path.h"
#include "registry/posix/link.h"
#include "registry/posix/mount.h"
#include "registry/posix/name_order.h"
#include "registry/posix/text.h"

struct HKEY__ {
  std::shared_ptr<hive::Key> key;
  REGSAM access;
  hive::Mount* mount;
};

namespace {

constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr REGSAM kReadOnlyRights = KEY_READ | KEY_NOTIFY;

// What a handle stands for: a key of a mounted hive. The key is the
// handle's own, or the hive's root: no copy, and so no count to keep, on
// every call.
struct Target {
  hive::Mount* mount;
  const std::shared_ptr<hive::Key>& key;
  REGSAM access;
};

// Null `key` for an unknown handle, or the current user's with nothing mounted.
Target Resolve(HKEY handle) {
  static const std::shared_ptr<hive::Key> kNone;
  if (handle == HKEY_CURRENT_USER) {
    hive::Mount* mount = hive::Mount::Current();
    return mount ? Target{mount, mount->Tree().root, KEY_ALL_ACCESS} : Target{nullptr, kNone, 0};
  }
  return handle ? Target{handle->mount, handle->key, handle->access} : Target{nullptr, kNone, 0};
}

bool Injected(const Target& target, const hive::Key& key, hive::Fault fault) {
  const hive::Faults* faults = target.mount->InjectedFaults();
  return faults && faults->Refuses(key, fault);
}

// A key whose subkeys change counts as changed itself, as in Wine: its
// section is written anew, or left out once its subkeys alone imply it.
void TouchParent(hive::Hive& hive, hive::Key& parent) {
  if (parent.parent) hive::Touch(hive, parent);  // the root has no section
}

bool Refuses(const Target& target, const hive::Key& key, REGSAM access) {
  return Injected(target, key, hive::Fault::kFullAccess) && (access & ~kReadOnlyRights) != 0;
}

HKEY NewHandle(hive::Mount* mount, std::shared_ptr<hive::Key> key, REGSAM access) {
  return new HKEY__{std::move(key), access, mount};
}

// Only keys already made can have handles.
void MarkDeleted(hive::Key& key) {
  key.deleted = true;
  for (auto& sub : key.subkeys) MarkDeleted(*sub);
}

// A path's final name and what comes before it, separator included; a
// trailing separator is no part of either.
struct PathEnd {
  std::string_view prefix;
  std::string_view name;
};

PathEnd SplitLast(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  const std::size_t split = path.rfind('\\');
  if (split == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, split + 1), path.substr(split + 1)};
}

// Names are stored as UTF-16 in a saved registry: a name that is not UTF-8
// could not be written back as the same name, and names no key in the tree.
const std::shared_ptr<hive::Key>* WalkUtf8(const std::shared_ptr<hive::Key>& from, std::string_view path) {
  return hive::IsUtf8(path) ? hive::Walk(from, path) : nullptr;
}

// As Walk, but the part of the path before its final name is looked up only
// when it differs from the last open's: every sweep probe comes through here.
const std::shared_ptr<hive::Key>* WalkForOpen(hive::Mount& mount, const std::shared_ptr<hive::Key>& from,
                                               std::string_view path) {
  const auto [prefix, name] = SplitLast(path);
  if (prefix.empty()) return WalkUtf8(from, name);
  if (name.empty() || !hive::IsUtf8(name)) return nullptr;
  hive::Mount::OpenedParent& last = mount.LastOpened();
  if (last.base != from || last.prefix != prefix || !last.parent || last.parent->deleted) {
    const std::shared_ptr<hive::Key>* parent = WalkUtf8(from, prefix);
    if (!parent) return nullptr;
    last = {from, std::string(prefix), *parent};
  }
  return hive::FollowLinks(hive::FindSubkeySlot(*last.parent, name));
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const Target base = Resolve(key);
  if (!base.key) return ERROR_INVALID_HANDLE;
  if (base.key->deleted) return ERROR_KEY_DELETED;
  const std::shared_ptr<hive::Key>* node = WalkForOpen(*base.mount, base.key, sub_key ? sub_key : "");
  if (!node || Injected(base, **node, hive::Fault::kMadeMeanwhile)) return ERROR_FILE_NOT_FOUND;
  if (Refuses(base, **node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(base.mount, *node, access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const Target base = Resolve(key);
  if (!base.key) return ERROR_INVALID_HANDLE;
  if (base.key->deleted) return ERROR_KEY_DELETED;
  std::vector<std::string> parts;
  if (!hive::SplitPath(sub_key ? sub_key : "", parts)) return ERROR_INVALID_PARAMETER;
  if (!hive::IsUtf8(sub_key ? sub_key : "")) return ERROR_NO_UNICODE_TRANSLATION;
  hive::Hive& hive = base.mount->Tree();
  std::shared_ptr<hive::Key> node = base.key;
  bool created = false;
  for (const auto& part : parts) {
    const std::shared_ptr<hive::Key>* found = hive::FindSubkeySlot(*node, part);
    const std::shared_ptr<hive::Key>* slot = hive::FollowLinks(found);
    if (found && !slot) return ERROR_FILE_NOT_FOUND;  // a link that leads nowhere
    std::shared_ptr<hive::Key> next = slot ? *slot : nullptr;
    if (!next) {
      if (Injected(base, *node, hive::Fault::kNewSubkeys)) return ERROR_ACCESS_DENIED;
      next = hive::AddSubkey(*node, part);
      next->volatile_key = node->volatile_key || (options & REG_OPTION_VOLATILE) != 0;
      hive::Touch(hive, *next);
      TouchParent(hive, *node);
      created = true;
    }
    node = next;
  }
  if (!created && Refuses(base, *node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(base.mount, node, access);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  const Target target = Resolve(key);
  if (!target.key) return ERROR_INVALID_HANDLE;
  if (target.key->deleted) return ERROR_KEY_DELETED;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string_view name = value_name ? value_name : "";
  if (!hive::IsUtf8(name)) return ERROR_FILE_NOT_FOUND;
  const std::optional<hive::Value> value = hive::ReadValue(*target.key, name);
  if (!value) return ERROR_FILE_NOT_FOUND;

  // Texts leave the registry in the caller's code page, here UTF-8.
  std::string converted;
  const std::uint8_t* bytes = value->data.data();
  std::size_t size = value->data.size();
  if (hive::IsStringType(value->type)) {
    converted = hive::Utf16ToUtf8(hive::UnpackUtf16Le(value->data));
    bytes = reinterpret_cast<const std::uint8_t*>(converted.data());
    size = converted.size();
  }
  if (type) *type = value->type;
  if (!data_size) return ERROR_SUCCESS;
  const DWORD room = *data_size;
  *data_size = static_cast<DWORD>(size);
  if (!data) return ERROR_SUCCESS;
  if (room < size) return ERROR_MORE_DATA;
  if (size) std::memcpy(data, bytes, size);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD data_size) {
  const Target target = Resolve(key);
  if (!target.key) return ERROR_INVALID_HANDLE;
  if (target.key->deleted) return ERROR_KEY_DELETED;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (data_size && !data) return ERROR_INVALID_PARAMETER;
  hive::Value value;
  value.name = value_name ? value_name : "";
  if (!hive::IsUtf8(value.name)) return ERROR_NO_UNICODE_TRANSLATION;
  const hive::Faults* faults = target.mount->InjectedFaults();
  if (faults && faults->FailsValue(value.name)) return ERROR_ACCESS_DENIED;
  value.type = type;
  if (hive::IsStringType(type)) {
    const auto units = hive::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), data_size));
    if (!units) return ERROR_NO_UNICODE_TRANSLATION;
    value.data = hive::PackUtf16Le(*units);
  } else {
    value.data.assign(data, data + data_size);
  }
  hive::SetValue(*target.key, std::move(value));
  hive::Touch(target.mount->Tree(), *target.key);
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD, LPDWORD sub_keys,
                      LPDWORD max_sub_key_len, LPDWORD max_class_len, LPDWORD values,
                      LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_descriptor_size, PFILETIME last_write_time) {
  const Target target = Resolve(key);
  const std::shared_ptr<hive::Key>& node = target.key;
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (Injected(target, *node, hive::Fault::kListing)) return ERROR_ACCESS_DENIED;
  if (key_class && class_size && *class_size) key_class[0] = '\0';
  if (class_size) *class_size = 0;
  if (max_class_len) *max_class_len = 0;
  if (security_descriptor_size) *security_descriptor_size = 0;
  DWORD longest_key = 0;
  const std::vector<std::shared_ptr<hive::Key>>& subkeys = hive::Subkeys(*node);
  // Counted in UTF-16 units, as the registry does; a name's ANSI form can
  // be longer in bytes.
  for (const auto& sub : subkeys)
    longest_key = std::max<DWORD>(longest_key, hive::NameUnits(sub->name).size());
  const hive::ValueSummary summary = hive::SummarizeValues(*node);
  if (sub_keys) *sub_keys = static_cast<DWORD>(subkeys.size());
  if (max_sub_key_len) *max_sub_key_len = longest_key;
  if (values) *values = static_cast<DWORD>(summary.count);
  if (max_value_name_len) *max_value_name_len = static_cast<DWORD>(summary.longest_name);
  if (max_value_len) *max_value_len = static_cast<DWORD>(summary.longest_data);
  if (last_write_time) {
    last_write_time->dwLowDateTime = static_cast<DWORD>(node->modified);
    last_write_time->dwHighDateTime = static_cast<DWORD>(node->modified >> 32);
  }
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR key_class,
                   LPDWORD class_size, PFILETIME last_write_time) {
  const Target target = Resolve(key);
  const std::shared_ptr<hive::Key>& node = target.key;
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_ENUMERATE_SUB_KEYS) || Injected(target, *node, hive::Fault::kListing))
    return ERROR_ACCESS_DENIED;
  const std::vector<std::shared_ptr<hive::Key>>& subkeys = hive::Subkeys(*node);
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const hive::Key& sub = *subkeys[index];
  if (*name_size <= sub.name.size()) return ERROR_MORE_DATA;
  std::memcpy(name, sub.name.c_str(), sub.name.size() + 1);
  *name_size = static_cast<DWORD>(sub.name.size());
  if (key_class && class_size && *class_size) key_class[0] = '\0';
  if (class_size) *class_size = 0;
  if (last_write_time) {
    last_write_time->dwLowDateTime = static_cast<DWORD>(sub.modified);
    last_write_time->dwHighDateTime = static_cast<DWORD>(sub.modified >> 32);
  }
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  const Target base = Resolve(key);
  if (!base.key) return ERROR_INVALID_HANDLE;
  if (base.key->deleted) return ERROR_KEY_DELETED;
  std::vector<std::string> parts;
  if (!sub_key || !hive::SplitPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  if (parts.empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself this way
  const auto [prefix, name] = SplitLast(sub_key);
  const std::shared_ptr<hive::Key>* parent_slot = WalkUtf8(base.key, prefix);
  if (!parent_slot || !hive::IsUtf8(name)) return ERROR_FILE_NOT_FOUND;
  hive::Key* parent = parent_slot->get();
  auto target = hive::FindSubkey(*parent, name);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (hive::HasSubkeys(*target) || Injected(base, *target, hive::Fault::kDelete) ||
      Injected(base, *target, hive::Fault::kFullAccess))
    return ERROR_ACCESS_DENIED;
  auto& siblings = hive::Subkeys(*parent);
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (*it == target) {
      siblings.erase(it);
      break;
    }
  }
  MarkDeleted(*target);
  target->parent = nullptr;
  hive::Hive& hive = base.mount->Tree();
  hive.changed = true;
  TouchParent(hive, *parent);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}
