// The stand-in registry functions, acting on the mounted hive. They keep the
// documented contracts the registry class relies on: result codes, size
// handling with ERROR_MORE_DATA, names without regard to case, a key with
// subkeys refusing deletion, and handles outliving the deletion of their key.
#include "registry/posix/winreg.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "registry/posix/hive.h"
#include "registry/posix/text.h"

struct HKEY__ {
  std::shared_ptr<hive::Key> key;
  REGSAM access;
};

namespace {

constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr REGSAM kReadOnlyRights = KEY_READ | KEY_NOTIFY;

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The key a handle stands for, or null for an unknown or unmounted handle.
const std::shared_ptr<hive::Key>& Resolve(HKEY handle) {
  static const std::shared_ptr<hive::Key> kNone;
  if (handle == HKEY_CURRENT_USER) {
    hive::Hive* mounted = hive::Mounted();
    return mounted ? mounted->root : kNone;
  }
  return handle ? handle->key : kNone;
}

REGSAM AccessOf(HKEY handle) { return handle == HKEY_CURRENT_USER ? KEY_ALL_ACCESS : handle->access; }

// The parts of a subkey path, one at a time. A trailing backslash is
// allowed; an empty part elsewhere (a leading or doubled backslash) makes
// the path malformed.
class PathParts {
 public:
  explicit PathParts(std::string_view path) : path_(path) {}

  // False at the end of the path, or at a malformed part.
  bool Next(std::string_view& part) {
    if (start_ >= path_.size()) return false;
    std::size_t end = path_.find('\\', start_);
    if (end == std::string_view::npos) end = path_.size();
    if (end == start_) {
      malformed_ = true;
      return false;
    }
    part = path_.substr(start_, end - start_);
    start_ = end + 1;
    return true;
  }
  bool Malformed() const { return malformed_; }

 private:
  std::string_view path_;
  std::size_t start_ = 0;
  bool malformed_ = false;
};

bool SplitPath(LPCSTR path, std::vector<std::string>& parts) {
  parts.clear();
  PathParts reader(path ? path : "");
  std::string_view part;
  while (reader.Next(part)) parts.emplace_back(part);
  return !reader.Malformed();
}

// Names are stored as UTF-16 in a saved registry; one that is not UTF-8
// could not be written back as the same name.
bool AllUtf8(const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (!hive::Utf8ToUtf16(name)) return false;
  return true;
}

// A key whose subkeys change counts as changed itself, as in Wine: its
// section is written anew, or left out once its subkeys alone imply it.
void TouchParent(hive::Hive& hive, hive::Key& parent) {
  if (parent.parent) hive::Touch(hive, parent);  // the root has no section
}

bool Refuses(const hive::Key& key, REGSAM access) {
  return key.deny_full_access && (access & ~kReadOnlyRights) != 0;
}

HKEY NewHandle(std::shared_ptr<hive::Key> key, REGSAM access) {
  return new HKEY__{std::move(key), access};
}

// Only keys already made can have handles.
void MarkDeleted(hive::Key& key) {
  key.deleted = true;
  for (auto& sub : key.subkeys) MarkDeleted(*sub);
}

// Follows a subkey path without copying its parts; null when a part is
// absent or the path is malformed.
const std::shared_ptr<hive::Key>* Walk(const std::shared_ptr<hive::Key>& from, std::string_view path) {
  const std::shared_ptr<hive::Key>* node = &from;
  PathParts parts(path);
  std::string_view part;
  while (parts.Next(part)) {
    node = hive::FindSubkeySlot(**node, part);
    if (!node) return nullptr;
  }
  return parts.Malformed() ? nullptr : node;
}

// As Walk, but the part of the path before its final name is looked up only
// when it differs from the last open's: every sweep probe comes through here.
const std::shared_ptr<hive::Key>* WalkForOpen(hive::Hive* hive, const std::shared_ptr<hive::Key>& from,
                                               LPCSTR path) {
  std::string_view text = path ? path : "";
  if (!hive) return Walk(from, text);
  if (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  const std::size_t split = text.rfind('\\');
  if (split == std::string_view::npos) return Walk(from, text);
  const std::string_view prefix = text.substr(0, split + 1);
  const std::string_view name = text.substr(split + 1);
  if (name.empty()) return nullptr;
  hive::Hive::OpenedParent& last = hive->last_opened;
  if (last.base != from || last.prefix != prefix || !last.parent || last.parent->deleted) {
    const std::shared_ptr<hive::Key>* parent = Walk(from, prefix);
    if (!parent) return nullptr;
    last = {from, std::string(prefix), *parent};
  }
  return hive::FindSubkeySlot(*last.parent, name);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const std::shared_ptr<hive::Key>& base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  if (base->deleted) return ERROR_KEY_DELETED;
  const std::shared_ptr<hive::Key>* node = WalkForOpen(hive::Mounted(), base, sub_key);
  if (!node) return ERROR_FILE_NOT_FOUND;
  if (Refuses(**node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(*node, access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  auto node = Resolve(key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  std::vector<std::string> parts;
  if (!SplitPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  if (!AllUtf8(parts)) return ERROR_NO_UNICODE_TRANSLATION;
  hive::Hive& hive = *hive::Mounted();
  bool created = false;
  for (const auto& part : parts) {
    auto next = hive::FindSubkey(*node, part);
    if (!next) {
      if (node->deny_new_subkeys) return ERROR_ACCESS_DENIED;
      next = hive::AddSubkey(*node, part);
      next->volatile_key = node->volatile_key || (options & REG_OPTION_VOLATILE) != 0;
      hive::Touch(hive, *next);
      TouchParent(hive, *node);
      created = true;
    }
    node = next;
  }
  if (!created && Refuses(*node, access)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(node, access);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  auto node = Resolve(key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  if (!(AccessOf(key) & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::optional<hive::Value> value = hive::ReadValue(*node, value_name ? value_name : "");
  if (!value) return ERROR_FILE_NOT_FOUND;

  // Texts leave the registry in the caller's code page, here UTF-8.
  std::string converted;
  const std::uint8_t* bytes = value->data.data();
  std::size_t size = value->data.size();
  if (IsStringType(value->type)) {
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(value->data[2 * i] | (value->data[2 * i + 1] << 8));
    converted = hive::Utf16ToUtf8(units);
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
  auto node = Resolve(key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (!(AccessOf(key) & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (data_size && !data) return ERROR_INVALID_PARAMETER;
  hive::Hive& hive = *hive::Mounted();
  hive::Value value;
  value.name = value_name ? value_name : "";
  if (!AllUtf8({value.name})) return ERROR_NO_UNICODE_TRANSLATION;
  for (const auto& failing : hive.failing_value_names)
    if (hive::SameName(failing, value.name)) return ERROR_ACCESS_DENIED;
  value.type = type;
  if (IsStringType(type)) {
    const auto units = hive::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), data_size));
    if (!units) return ERROR_NO_UNICODE_TRANSLATION;
    for (char16_t unit : *units) {
      value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  } else {
    value.data.assign(data, data + data_size);
  }
  hive::SetValue(*node, std::move(value));
  hive::Touch(hive, *node);
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD, LPDWORD sub_keys,
                      LPDWORD max_sub_key_len, LPDWORD max_class_len, LPDWORD values,
                      LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_descriptor_size, PFILETIME last_write_time) {
  auto node = Resolve(key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (node->deny_listing) return ERROR_ACCESS_DENIED;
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
  auto node = Resolve(key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (node->deleted) return ERROR_KEY_DELETED;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (!(AccessOf(key) & KEY_ENUMERATE_SUB_KEYS) || node->deny_listing) return ERROR_ACCESS_DENIED;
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
  auto parent = Resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  if (parent->deleted) return ERROR_KEY_DELETED;
  std::vector<std::string> parts;
  if (!sub_key || !SplitPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  if (parts.empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself this way
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = hive::FindSubkey(*parent, parts[i]);
    if (!parent) return ERROR_FILE_NOT_FOUND;
  }
  auto target = hive::FindSubkey(*parent, parts.back());
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (hive::HasSubkeys(*target) || target->deny_delete || target->deny_full_access)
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
  hive::Hive& hive = *hive::Mounted();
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
