// The message of the ERegistryException an action raises, for tests that
// compare it whole; "<no failure>" when it raises none.
#ifndef KORVANE_TESTS_REGISTRY_FAILURE_H_
#define KORVANE_TESTS_REGISTRY_FAILURE_H_

#include <functional>
#include <string>

#include "failure/failure.h"

namespace korvane::testing {

inline std::string RegistryFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return "<no failure>";
}

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_REGISTRY_FAILURE_H_
