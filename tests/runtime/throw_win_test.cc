// The raise helpers that the Windows programs define in place of the
// library's: each failure, raised in a program linked as the shipped ones
// are, reaches the run driver as the library's own exception, of its type
// and with its text, and gives the report that exception gives.
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <string>

#include "app/report.h"
#include "e2e/harness.h"
#include "library_failures.h"

namespace runtime_test {
namespace {

constexpr const char* kProbe = "korvane_throw_probe.exe";

// The report for what this program, which links the library's own
// helpers, raises: memory that cannot be had as the family's EOutOfMemory,
// any other standard exception under the family's root name with its text;
// both at place 00000000.
std::string LibraryReport(const LibraryFailure& failure) {
  try {
    failure.raise();
  } catch (const std::exception& raised) {
    EXPECT_TRUE(failure.is_its_type(raised)) << typeid(raised).name();
    if (dynamic_cast<const std::bad_alloc*>(&raised))
      return korvane::FormatReport("EOutOfMemory", kProbe, 0, "Out of memory");
    return korvane::FormatReport("Exception", kProbe, 0, raised.what());
  }
  ADD_FAILURE() << "the library raised nothing";
  return std::string();
}

TEST(ThrowHelpers, RaiseTheLibrarysExceptionsWithItsTexts) {
  for (const LibraryFailure& failure : LibraryFailures()) {
    SCOPED_TRACE(failure.name);
    const e2e::Outcome outcome = e2e::RunTool(std::string(kProbe) + " " + failure.name, kProbe);
    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_EQ(e2e::Visible(LibraryReport(failure)), e2e::Visible(outcome.out));
    EXPECT_EQ("", outcome.err);
  }
}

}  // namespace
}  // namespace runtime_test
