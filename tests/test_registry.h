// A fresh stand-in registry per test, seeded and inspected directly on the
// tree so that checks do not go through the code under test.
#ifndef KORVANE_TESTS_TEST_REGISTRY_H_
#define KORVANE_TESTS_TEST_REGISTRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hive/faults.h"
#include "hive/mount.h"
#include "hive/tree.h"

namespace korvane::testing {

// Mounted, with its faults, for as long as it lives.
class TestRegistry {
 public:
  TestRegistry() = default;

  // Paths are relative to HKEY_CURRENT_USER, parts separated by backslashes.
  hive::Key& Create(const std::string& path);
  hive::Key* Find(const std::string& path) const;
  bool Exists(const std::string& path) const { return Find(path) != nullptr; }

  void SetString(const std::string& path, const std::string& name, const std::string& text);
  void SetDword(const std::string& path, const std::string& name, std::uint32_t value);
  void SetRaw(const std::string& path, const std::string& name, std::uint32_t type,
              std::vector<std::uint8_t> data);

  const hive::Value* Get(const std::string& path, const std::string& name) const;
  std::string String(const std::string& path, const std::string& name) const;
  std::vector<std::string> Subkeys(const std::string& path) const;
  // Every key and value of the hive as text, to compare whole trees.
  std::string Dump() const;

  // The key at `path`, made if need be, refuses what `fault` names: every
  // time, or the first `times` times it is asked.
  void Refuse(const std::string& path, hive::Fault fault) { faults_.Refuse(Create(path), fault); }
  void Refuse(const std::string& path, hive::Fault fault, int times) { faults_.Refuse(Create(path), fault, times); }
  void FailValue(const std::string& name) { faults_.FailValue(name); }

  hive::Hive& Hive() { return hive_; }

 private:
  hive::Hive hive_;
  Faults faults_;
  hive::Mount mount_{hive_, &faults_};
};

// Where the tool list of a release lives, relative to the root.
std::string Tools(const std::string& release);
std::string Slot(const std::string& release, int slot);

// Seeds an entry as the tool writes it, for `edition`.
void SeedEntry(TestRegistry& reg, const std::string& release, int slot, std::uint32_t edition);
// Seeds a slot of another tool: values, but no marker.
void SeedForeign(TestRegistry& reg, const std::string& release, int slot);

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_TEST_REGISTRY_H_
