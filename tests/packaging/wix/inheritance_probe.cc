// Started by the hidden run's test with the value of an event handle of the
// test's process: resets the event through that value, which reaches the
// test's event only when the handle was inherited. Writes one line, so that
// the test sees its output arrive.
#include <cstdint>
#include <cstdlib>

#include "handle/handle_win.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto value = static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10));
  ResetEvent(reinterpret_cast<HANDLE>(value));
  const char line[] = "probed\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
  return 0;
}
