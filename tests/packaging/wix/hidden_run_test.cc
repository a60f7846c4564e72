#include "hidden_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../e2e/harness.h"

namespace korvane {
namespace {

// An installer's process holds inheritable handles of its own; the program
// the custom action runs gets the pipe of its output and no other.
TEST(HiddenRun, ProgramInheritsItsOutputAndNoOtherHandleOfTheCaller) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const Handle event(CreateEventW(&inheritable, TRUE, TRUE, nullptr));  // set until reset
  ASSERT_TRUE(event);
  const std::wstring probe = e2e::Wide(e2e::BesideThisProgram("korvane_inheritance_probe.exe"));
  const auto value = reinterpret_cast<std::uintptr_t>(event.Get());
  const HiddenRun run = RunHidden(L"\"" + probe + L"\" " + std::to_wstring(value));
  ASSERT_EQ(run.start_error, 0u);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, "probed\r\n");
  EXPECT_EQ(WaitForSingleObject(event.Get(), 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the program reset it";
}

}  // namespace
}  // namespace korvane
