/*
 * Lists named actions that each make a standard library call raise, each paired with a check that
 * the raised exception's dynamic type is exactly the expected one. LibraryFailures builds the
 * table once, on its first call, and FindLibraryFailure scans it by name, returning nullptr when
 * no entry matches.
 */
#include "library_failures.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace runtime_test {

namespace {

// Read at run time, so that the compiler neither folds the failures away
// nor warns of them.
template <typename T>
T Opaque(T value) {
  volatile T kept = value;
  return kept;
}

template <typename Expected>
bool Is(const std::exception& raised) {
  // typeid equality matches only the exact type, not a subclass: an out_of_range would fail
  // Is<std::logic_error>.
  return typeid(raised) == typeid(Expected);
}

void GrowPastTheLargestString() {
  std::string text;
  // Asking reserve for more than max_size() throws length_error.
  text.reserve(Opaque(text.max_size()) + 1);
}

void MakeAStringFromNull() { const std::string text(Opaque<const char*>(nullptr)); }

void CutAStringPastItsEnd() { static_cast<void>(std::string("ab").substr(Opaque<std::size_t>(3))); }

void AllocateMoreThanMemoryHolds() {
  std::allocator<char> memory;
  static_cast<void>(memory.allocate(Opaque(std::numeric_limits<std::size_t>::max() / 2 + 1)));
}

void AllocateMoreThanAddressesReach() {
  std::allocator<std::uint32_t> memory;
  // max elements of four bytes each need a byte count that size_t cannot hold, unlike the char
  // request above, whose count only exceeds what memory holds.
  static_cast<void>(memory.allocate(Opaque(std::numeric_limits<std::size_t>::max())));
}

}  // namespace

const std::vector<LibraryFailure>& LibraryFailures() {
  static const std::vector<LibraryFailure> failures = {
      {"length", &GrowPastTheLargestString, &Is<std::length_error>},
      {"null", &MakeAStringFromNull, &Is<std::logic_error>},
      {"range", &CutAStringPastItsEnd, &Is<std::out_of_range>},
      {"memory", &AllocateMoreThanMemoryHolds, &Is<std::bad_alloc>},
      {"array", &AllocateMoreThanAddressesReach, &Is<std::bad_array_new_length>},
  };
  return failures;
}

const LibraryFailure* FindLibraryFailure(const std::string& name) {
  for (const LibraryFailure& failure : LibraryFailures())
    if (name == failure.name) return &failure;
  return nullptr;
}

}  // namespace runtime_test
