/*
 * Records the faults a test injects into a hive. Fault bits are kept per key and looked up by the
 * key's address, not its name. Value names whose writes should fail are kept separately and
 * matched with hive::SameName.
 */
#include "registry/posix/faults.h"

#include "registry/posix/name_order.h"

namespace korvane::testing {

// Bits are OR-ed in, so refusing one key for two different faults keeps both; two keys with equal
// names but different addresses are refused separately.
void Faults::Refuse(const hive::Key& key, hive::Fault fault) { refused_[&key] |= static_cast<unsigned>(fault); }

bool Faults::Refuses(const hive::Key& key, hive::Fault fault) const {
  const auto found = refused_.find(&key);
  return found != refused_.end() && (found->second & static_cast<unsigned>(fault)) != 0;
}

void Faults::FailValue(std::string name) { failing_value_names_.push_back(std::move(name)); }

// A linear scan over the names given, so adding the same name twice only repeats a match.
bool Faults::FailsValue(std::string_view name) const {
  for (const std::string& failing : failing_value_names_)
    if (hive::SameName(failing, name)) return true;
  return false;
}

}  // namespace korvane::testing
