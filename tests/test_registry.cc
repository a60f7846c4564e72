#include "test_registry.h"

#include "registry/posix/text.h"

namespace korvane::testing {

TestRegistry::TestRegistry() { hive::Mount(&hive_); }
TestRegistry::~TestRegistry() { hive::Mount(nullptr); }

hive::Key& TestRegistry::Create(const std::string& path) {
  std::shared_ptr<hive::Key> key = hive_.root;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    auto next = hive::FindSubkey(*key, part);
    key = next ? next : hive::AddSubkey(*key, part);
    start = end + 1;
  }
  return *key;
}

hive::Key* TestRegistry::Find(const std::string& path) const {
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
  std::vector<std::uint8_t> data;
  const std::u16string units = hive::Utf8ToUtf16(text).value();
  for (char16_t unit : units) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  SetRaw(path, name, 1, std::move(data));
}

void TestRegistry::SetDword(const std::string& path, const std::string& name,
                            std::uint32_t value) {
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
  if (!value) return "<absent>";
  std::u16string units;
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
    units.push_back(static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8));
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  return hive::Utf16ToUtf8(units);
}

std::vector<std::string> TestRegistry::Subkeys(const std::string& path) const {
  std::vector<std::string> names;
  if (hive::Key* key = Find(path))
    for (const auto& sub : hive::Subkeys(*key)) names.push_back(sub->name);
  return names;
}

std::string Tools(const std::string& release) {
  return "SOFTWARE\\MapInfo\\MapInfo\\Professional\\" + release + "\\tools";
}

std::string Slot(const std::string& release, int slot) {
  return Tools(release) + "\\" + std::to_string(slot);
}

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
