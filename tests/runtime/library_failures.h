// Failures that the library raises through the helpers that the Windows
// programs define in its place (runtime/throw_win.cc). The test program,
// which links the library's own helpers, and the probe, which links the
// programs', raise each the same way.
#ifndef KORVANE_TESTS_RUNTIME_LIBRARY_FAILURES_H_
#define KORVANE_TESTS_RUNTIME_LIBRARY_FAILURES_H_

#include <exception>
#include <string>
#include <vector>

namespace runtime_test {

struct LibraryFailure {
  const char* name;
  void (*raise)();
  // Whether `raised` is exactly of the type the library raises here.
  bool (*is_its_type)(const std::exception& raised);
};

const std::vector<LibraryFailure>& LibraryFailures();

// The failure of that name; null for none.
const LibraryFailure* FindLibraryFailure(const std::string& name);

}  // namespace runtime_test

#endif  // KORVANE_TESTS_RUNTIME_LIBRARY_FAILURES_H_
