// The stand-in registry functions, acting on a mounted hive. They keep the
// documented contracts the registry class relies on: result codes, size
// handling with ERROR_MORE_DATA, names without regard to case, a key with
// subkeys refusing deletion, and handles outliving the deletion of their key.
#include "hive/winreg.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hive/fault_hook.h"
#include "hive/key_path.h"
#include "hive/link.h"
#include "hive/mount.h"
#include "hive/name_order.h"
#include "text/unicode.h"

// Its key belongs to the current mount: handles are closed before it goes.
struct HKEY__ {
  std::shared_ptr<hive::Key> key;
  REGSAM access;
};

namespace {

constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr REGSAM kReadOnlyRights = KEY_READ | KEY_NOTIFY;

// What a handle stands for: a key of a mounted hive. The key is the
// handle's own, or the hive's root: no copy, and so no count to keep, on
// every call.
struct Target {
  hive::Mount* mount;
  const std::shared_ptr<hive::Key>* slot;
  REGSAM access;
  LONG error;  // why the handle stands for no key it can act on
  hive::Key& Key() const { return **slot; }
};

Target Resolve(HKEY handle) {
  hive::Mount* mount = hive::Mount::Current();
  if (!mount || !handle) return {nullptr, nullptr, 0, ERROR_INVALID_HANDLE};
  Target target = handle == HKEY_CURRENT_USER ? Target{mount, &mount->Tree().root, KEY_ALL_ACCESS, ERROR_SUCCESS}
                                              : Target{mount, &handle->key, handle->access, ERROR_SUCCESS};
  if (target.Key().deleted) target.error = ERROR_KEY_DELETED;
  return target;
}

bool Injected(const Target& target, const hive::Key& key, hive::Fault fault) {
  const hive::FaultHook* faults = target.mount->InjectedFaults();
  return faults && faults->Refuses(key, fault);
}

// A key whose subkeys change counts as changed itself, as in Wine: its
// section is written anew, or left out once its subkeys alone imply it.
void TouchParent(hive::Hive& tree, hive::Key& parent) {
  if (parent.parent) hive::Touch(tree, parent);  // the root has no section
}

bool Refuses(const Target& target, const hive::Key& key, REGSAM access) {
  return Injected(target, key, hive::Fault::kFullAccess) && (access & ~kReadOnlyRights) != 0;
}

HKEY NewHandle(std::shared_ptr<hive::Key> key, REGSAM access) { return new HKEY__{std::move(key), access}; }

// Another program's write, which leaves the key a later time however close
// the last change was.
void WrittenByAnother(hive::Key& key) { key.modified = std::max(hive::Now(), key.modified + 1); }

// Only keys already made can have handles.
void MarkDeleted(hive::Key& key) {
  key.deleted = true;
  for (auto& sub : key.subkeys) MarkDeleted(*sub);
}

// As Walk, but the part of the path before its final name is looked up only
// when it differs from the last open's: every sweep probe comes through here.
const std::shared_ptr<hive::Key>* WalkForOpen(hive::Mount& mount, const std::shared_ptr<hive::Key>& from,
                                               std::string_view path) {
  const auto [prefix, name] = hive::SplitLast(path);
  if (prefix.empty()) return hive::WalkUtf8(from, name);
  if (name.empty() || !korvane::IsUtf8(name)) return nullptr;
  hive::Mount::OpenedParent& last = mount.LastOpened();
  if (last.base != from || last.prefix != prefix || !last.parent || last.parent->deleted) {
    const std::shared_ptr<hive::Key>* parent = hive::WalkUtf8(from, prefix);
    if (!parent) return nullptr;
    last = {from, std::string(prefix), *parent};
  }
  return hive::FollowLinks(hive::FindSubkeySlot(*last.parent, name));
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const Target base = Resolve(key);
  if (base.error) return base.error;
  const std::shared_ptr<hive::Key>* node = WalkForOpen(*base.mount, *base.slot, sub_key ? sub_key : "");
  if (!node || Injected(base, **node, hive::Fault::kMadeMeanwhile)) return ERROR_FILE_NOT_FOUND;
  if (Refuses(base, **node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(*node, access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR key_class, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (!result || key_class || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  const Target base = Resolve(key);
  if (base.error) return base.error;
  std::vector<std::string> parts;
  if (!hive::SplitPath(sub_key ? sub_key : "", parts)) return ERROR_INVALID_PARAMETER;
  if (!korvane::IsUtf8(sub_key ? sub_key : "")) return ERROR_NO_UNICODE_TRANSLATION;
  hive::Hive& tree = base.mount->Tree();
  std::shared_ptr<hive::Key> node = *base.slot;
  bool created = false;
  for (const auto& part : parts) {
    const std::shared_ptr<hive::Key>* found = hive::FindSubkeySlot(*node, part);
    const std::shared_ptr<hive::Key>* slot = hive::FollowLinks(found);
    if (found && !slot) return ERROR_FILE_NOT_FOUND;  // a link that leads nowhere
    std::shared_ptr<hive::Key> next = slot ? *slot : nullptr;
    if (!next) {
      if (Injected(base, *node, hive::Fault::kNewSubkeys)) return ERROR_ACCESS_DENIED;
      next = hive::AddSubkey(*node, part);
      hive::Touch(tree, *next);
      TouchParent(tree, *node);
      created = true;
    }
    node = next;
  }
  if (!created && Refuses(base, *node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(node, access);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  const Target target = Resolve(key);
  if (target.error) return target.error;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string_view name = value_name ? value_name : "";
  if (!korvane::IsUtf8(name)) return ERROR_FILE_NOT_FOUND;
  const std::optional<hive::Value> value = hive::ReadValue(target.Key(), name);
  if (!value) return ERROR_FILE_NOT_FOUND;

  // Texts leave the registry in the caller's code page, here UTF-8.
  std::string converted;
  const std::uint8_t* bytes = value->data.data();
  std::size_t size = value->data.size();
  if (hive::IsStringType(value->type)) {
    converted = korvane::Utf16ToUtf8(korvane::UnpackUtf16Le(value->data));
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
  if (target.error) return target.error;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (data_size && !data) return ERROR_INVALID_PARAMETER;
  hive::Value value;
  value.name = value_name ? value_name : "";
  if (!korvane::IsUtf8(value.name)) return ERROR_NO_UNICODE_TRANSLATION;
  const hive::FaultHook* faults = target.mount->InjectedFaults();
  if (faults && faults->FailsValue(value.name)) return ERROR_ACCESS_DENIED;
  value.type = type;
  if (hive::IsStringType(type)) {
    const auto units = korvane::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), data_size));
    if (!units) return ERROR_NO_UNICODE_TRANSLATION;
    value.data = korvane::PackUtf16Le(*units);
  } else {
    value.data.assign(data, data + data_size);
  }
  hive::SetValue(target.Key(), std::move(value));
  hive::Touch(target.mount->Tree(), target.Key());
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD, LPDWORD sub_keys,
                      LPDWORD max_sub_key_len, LPDWORD max_class_len, LPDWORD values,
                      LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_descriptor_size, PFILETIME last_write_time) {
  const Target target = Resolve(key);
  if (target.error) return target.error;
  if (key_class || class_size || max_class_len || values || max_value_name_len || max_value_len ||
      security_descriptor_size)
    return ERROR_INVALID_PARAMETER;
  const hive::Key& node = target.Key();
  if (Injected(target, node, hive::Fault::kListing)) return ERROR_ACCESS_DENIED;
  // The longest name is counted in UTF-16 units, as the registry does; a
  // name's ANSI form can be longer in bytes.
  std::size_t longest = 0;
  const std::size_t count = hive::CountSubkeys(node, max_sub_key_len ? &longest : nullptr);
  if (sub_keys) *sub_keys = static_cast<DWORD>(count);
  if (max_sub_key_len) *max_sub_key_len = static_cast<DWORD>(longest);
  if (last_write_time) {
    last_write_time->dwLowDateTime = static_cast<DWORD>(node.modified);
    last_write_time->dwHighDateTime = static_cast<DWORD>(node.modified >> 32);
  }
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR key_class,
                   LPDWORD class_size, PFILETIME last_write_time) {
  const Target target = Resolve(key);
  if (target.error) return target.error;
  if (!name || !name_size || key_class || class_size || last_write_time) return ERROR_INVALID_PARAMETER;
  const hive::Key& node = target.Key();
  if (!(target.access & KEY_ENUMERATE_SUB_KEYS) || Injected(target, node, hive::Fault::kListing))
    return ERROR_ACCESS_DENIED;
  std::string sub;
  if (!hive::SubkeyName(node, index, sub)) return ERROR_NO_MORE_ITEMS;
  if (*name_size <= sub.size()) return ERROR_MORE_DATA;
  std::memcpy(name, sub.c_str(), sub.size() + 1);
  *name_size = static_cast<DWORD>(sub.size());
  if (Injected(target, node, hive::Fault::kWrittenWhileListed)) WrittenByAnother(target.Key());
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  const Target base = Resolve(key);
  if (base.error) return base.error;
  std::vector<std::string> parts;
  if (!sub_key || !hive::SplitPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  if (parts.empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself this way
  const auto [prefix, name] = hive::SplitLast(sub_key);
  const std::shared_ptr<hive::Key>* parent_slot = hive::WalkUtf8(*base.slot, prefix);
  if (!parent_slot || !korvane::IsUtf8(name)) return ERROR_FILE_NOT_FOUND;
  hive::Key* parent = parent_slot->get();
  auto target = hive::FindSubkey(*parent, name);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (hive::HasSubkeys(*target) || Injected(base, *target, hive::Fault::kDelete) ||
      Injected(base, *target, hive::Fault::kFullAccess))
    return ERROR_ACCESS_DENIED;
  hive::RemoveSubkey(*parent, *target);
  MarkDeleted(*target);
  target->parent = nullptr;
  hive::Hive& tree = base.mount->Tree();
  tree.changed = true;
  TouchParent(tree, *parent);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}
