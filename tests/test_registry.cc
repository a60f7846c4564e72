/*
 * Builds and reads a registry hive directly for tests, with no call through the code under test.
 * Create and the Set calls make any missing keys along the way, while Find, Get, String and
 * Subkeys only look and report absence. Dump turns the whole tree into text, so two runs can be
 * compared key by key and byte by byte. The free helpers build paths under a release's tool list
 * and seed slots in the shape the tests expect.
 */
#include "test_registry.h"

#include "hive/key_path.h"
#include "text/unicode.h"

namespace korvane::testing {

// Walks the path one part at a time from the root, reusing a subkey that exists and adding one
// that does not. Creating the same path twice therefore yields the same key and no duplicate.
hive::Key& TestRegistry::Create(const std::string& path) {
  std::shared_ptr<hive::Key> key = hive_.root;
  hive::PathParts parts(path);
  for (std::string_view part; parts.Next(part);) {
    auto next = hive::FindSubkey(*key, part);
    key = next ? next : hive::AddSubkey(*key, std::string(part));
  }
  return *key;
}

hive::Key* TestRegistry::Find(const std::string& path) const {
  // The pointer belongs to the hive's tree. It is null when any part of the path is missing.
  return hive::Lookup(hive_.root, path).get();
}

void TestRegistry::SetRaw(const std::string& path, const std::string& name, std::uint32_t type,
                          std::vector<std::uint8_t> data) {
  hive::Value value;
  value.name = name;
  value.type = type;
  value.data = std::move(data);
  hive::SetValue(Create(path), std::move(value));
}

void TestRegistry::SetString(const std::string& path, const std::string& name,
                             const std::string& text) {
  // Stored as type 1 in UTF-16LE with a terminating NUL. For example "ab" becomes 61 00 62 00 00
  // 00. Text that is not valid UTF-8 makes value() throw std::bad_optional_access.
  std::vector<std::uint8_t> data = korvane::PackUtf16Le(korvane::Utf8ToUtf16(text).value() + u'\0');
  SetRaw(path, name, 1, std::move(data));
}

void TestRegistry::SetDword(const std::string& path, const std::string& name,
                            std::uint32_t value) {
  // Type 4, low byte first. For example 0x01020304 is stored as 04 03 02 01.
  SetRaw(path, name, 4,
         {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

const hive::Value* TestRegistry::Get(const std::string& path, const std::string& name) const {
  hive::Key* key = Find(path);
  return key ? hive::FindValue(*key, name) : nullptr;
}

std::string TestRegistry::String(const std::string& path, const std::string& name) const {
  const hive::Value* value = Get(path, name);
  // A missing key and a missing value both give this text. The value's type is not checked.
  if (!value) return "<absent>";
  std::u16string units = korvane::UnpackUtf16Le(value->data);
  // Only one trailing NUL is dropped. An odd last byte is never unpacked into a unit.
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  return korvane::Utf16ToUtf8(units);
}

std::vector<std::string> TestRegistry::Subkeys(const std::string& path) const {
  std::vector<std::string> names;
  // A missing key gives an empty list, just as a key without subkeys does.
  if (hive::Key* key = Find(path))
    for (const auto& sub : hive::Subkeys(*key)) names.push_back(sub->name);
  return names;
}

namespace {

// Depth first: the key's header, then each value as its type and its bytes in decimal, then every
// subkey. The root prints as "[]" and its children as "[\SOFTWARE]" and so on. The order is
// whatever hive::Values and hive::Subkeys give.
void DumpKey(const hive::Key& key, const std::string& path, std::string& out) {
  out += "[" + path + "]\n";
  for (const hive::Value& value : hive::Values(key)) {
    out += "  " + value.name + " " + std::to_string(value.type) + ":";
    for (const std::uint8_t byte : value.data) out += " " + std::to_string(byte);
    out += "\n";
  }
  for (const auto& sub : hive::Subkeys(key)) DumpKey(*sub, path + "\\" + sub->name, out);
}

}  // namespace

std::string TestRegistry::Dump() const {
  std::string out;
  DumpKey(*hive_.root, "", out);
  return out;
}

std::string Tools(const std::string& release) {
  return "SOFTWARE\\MapInfo\\MapInfo\\Professional\\" + release + "\\tools";
}

std::string Slot(const std::string& release, int slot) {
  // For example Slot("1000", 10001) is Tools("1000") followed by "\10001".
  return Tools(release) + "\\" + std::to_string(slot);
}

// Writes the title, the location and a DWORD marker holding `edition`, and nothing else.
void SeedEntry(TestRegistry& reg, const std::string& release, int slot, std::uint32_t edition) {
  const std::string path = Slot(release, slot);
  reg.SetString(path, "Title", "Korvane old");
  reg.SetString(path, "Location", "C:\\Old\\korvane5.mbx");
  reg.SetDword(path, "OrlindeKey", edition);
}

void SeedForeign(TestRegistry& reg, const std::string& release, int slot) {
  const std::string path = Slot(release, slot);
  reg.SetString(path, "Title", "Other tool " + std::to_string(slot));
  reg.SetString(path, "Location", "C:\\Other\\tool.mbx");
}

}  // namespace korvane::testing
