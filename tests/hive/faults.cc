/*
 * Records test faults in two ways: a bit set of Fault flags per key object, and a countdown per
 * key and fault. It also keeps a list of value names whose writes fail. Refuses checks the
 * permanent bits first and spends a counted fault only when no bit matches.
 */
#include "hive/faults.h"

#include "hive/name_order.h"

namespace korvane::testing {

void Faults::Refuse(const hive::Key& key, hive::Fault fault) { refused_[&key] |= static_cast<unsigned>(fault); }

void Faults::Refuse(const hive::Key& key, hive::Fault fault, int times) { refused_times_[{&key, fault}] = times; }

bool Faults::Refuses(const hive::Key& key, hive::Fault fault) const {
  const auto found = refused_.find(&key);
  if (found != refused_.end() && (found->second & static_cast<unsigned>(fault)) != 0) return true;
  const auto counted = refused_times_.find({&key, fault});
  if (counted == refused_times_.end() || counted->second == 0) return false;
  // A count that reaches zero stays in the map but refuses nothing more. Refuse with a count
  // overwrites any earlier count.
  --counted->second;
  return true;
}

void Faults::FailValue(std::string name) { failing_value_names_.push_back(std::move(name)); }

bool Faults::FailsValue(std::string_view name) const {
  for (const std::string& failing : failing_value_names_)
    if (hive::SameName(failing, name)) return true;
  return false;
}

}  // namespace korvane::testing
