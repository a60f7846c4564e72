#include "wine_prefix/rename_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvane::testing {

namespace {

// The two descriptors an armed saver uses and the holds left, "<arrived>
// <through> <holds>"; in the environment, so that nothing outlives the gate
// that set it.
constexpr char kGateVariable[] = "KORVANE_TEST_RENAME_GATE";
constexpr char kNoExchangeVariable[] = "KORVANE_TEST_NO_EXCHANGE";
// How many renames of a save's temporary file go through before the rest
// fail.
constexpr char kFailAfterVariable[] = "KORVANE_TEST_RENAMES_FAIL_AFTER";
constexpr std::string_view kTemporarySuffix = ".korvane-register-tmp";
// A gate nobody opens must not hang the test program.
constexpr int kWaitMs = 10000;

std::string GateText(int arrived, int through, int holds) {
  return std::to_string(arrived) + " " + std::to_string(through) + " " + std::to_string(holds);
}

bool IsSavesTemporary(const char* path) {
  const std::string_view name(path);
  return name.size() >= kTemporarySuffix.size() &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

bool ReadByte(int fd, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  int polled;
  while ((polled = poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  char byte;
  return polled == 1 && read(fd, &byte, 1) == 1;
}

void WaitAtGate(const char* from) {
  const char* gate = std::getenv(kGateVariable);
  if (!gate || !IsSavesTemporary(from)) return;
  int arrived = -1;
  int through = -1;
  int holds = 0;
  if (std::sscanf(gate, "%d %d %d", &arrived, &through, &holds) != 3) return;
  if (holds > 1)
    setenv(kGateVariable, GateText(arrived, through, holds - 1).c_str(), 1);
  else
    unsetenv(kGateVariable);
  (void)!write(arrived, "x", 1);
  ReadByte(through, kWaitMs);
}

bool RefusesExchanges(unsigned int flags) {
  return (flags & RENAME_EXCHANGE) != 0 && std::getenv(kNoExchangeVariable) != nullptr;
}

// True, errno set, when this rename of `from` is one that fails.
bool FailsRename(const char* from) {
  const char* after = std::getenv(kFailAfterVariable);
  if (!after || !IsSavesTemporary(from)) return false;
  const int through = std::atoi(after);
  if (through > 0) {
    setenv(kFailAfterVariable, std::to_string(through - 1).c_str(), 1);
    return false;
  }
  errno = EIO;
  return true;
}

}  // namespace

RenameGate::RenameGate() {
  int arrived[2] = {-1, -1};
  int through[2] = {-1, -1};
  if (pipe2(arrived, O_CLOEXEC) == 0) {
    arrived_read_.Reset(arrived[0]);
    arrived_write_.Reset(arrived[1]);
  }
  if (pipe2(through, O_CLOEXEC) == 0) {
    through_read_.Reset(through[0]);
    through_write_.Reset(through[1]);
  }
}

RenameGate::~RenameGate() {
  unsetenv(kGateVariable);
  unsetenv(kNoExchangeVariable);
  unsetenv(kFailAfterVariable);
}

void RenameGate::Arm(int holds) {
  setenv(kGateVariable, GateText(arrived_write_.Get(), through_read_.Get(), holds).c_str(), 1);
}

void RenameGate::RefuseExchanges() { setenv(kNoExchangeVariable, "1", 1); }

void RenameGate::FailRenamesAfter(int through) {
  setenv(kFailAfterVariable, std::to_string(through).c_str(), 1);
}

bool RenameGate::AwaitSave() { return ReadByte(arrived_read_.Get(), kWaitMs); }

void RenameGate::LetThrough() { (void)!write(through_write_.Get(), "x", 1); }

}  // namespace korvane::testing

// Stand in for the C library's throughout the test program.
extern "C" int rename(const char* from, const char* to) noexcept {
  korvane::testing::WaitAtGate(from);
  if (korvane::testing::FailsRename(from)) return -1;
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept {
  korvane::testing::WaitAtGate(from);
  if (korvane::testing::FailsRename(from)) return -1;
  if (korvane::testing::RefusesExchanges(flags)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}
