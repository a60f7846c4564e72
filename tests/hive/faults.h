// The faults a test sets on the stand-in's keys and value names, carried
// into its functions by the mount.
#ifndef KORVANE_TESTS_HIVE_FAULTS_H_
#define KORVANE_TESTS_HIVE_FAULTS_H_

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hive/fault_hook.h"
#include "hive/tree.h"

namespace korvane::testing {

class Faults final : public hive::FaultHook {
 public:
  // The key must outlive these faults.
  void Refuse(const hive::Key& key, hive::Fault fault);
  // The fault only the first `times` times it is asked for.
  void Refuse(const hive::Key& key, hive::Fault fault, int times);
  bool Refuses(const hive::Key& key, hive::Fault fault) const override;
  // Value writes with this name (matched as registry names) fail.
  void FailValue(std::string name);
  bool FailsValue(std::string_view name) const override;

 private:
  std::unordered_map<const hive::Key*, unsigned> refused_;
  // Counted down as they are asked for, through the functions' const hook.
  mutable std::map<std::pair<const hive::Key*, hive::Fault>, int> refused_times_;
  std::vector<std::string> failing_value_names_;
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_HIVE_FAULTS_H_
