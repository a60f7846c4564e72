#include "registry/posix/rename_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvane::testing {

namespace {

// The two descriptors an armed saver uses, "<arrived> <through>"; in the
// environment, so that nothing outlives the gate that set it.
constexpr char kGateVariable[] = "KORVANE_TEST_RENAME_GATE";
constexpr std::string_view kTemporarySuffix = ".korvane-register-tmp";
// A gate nobody opens must not hang the test program.
constexpr int kWaitMs = 10000;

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
  if (std::sscanf(gate, "%d %d", &arrived, &through) != 2) return;
  (void)!write(arrived, "x", 1);
  ReadByte(through, kWaitMs);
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

RenameGate::~RenameGate() { unsetenv(kGateVariable); }

void RenameGate::Arm() {
  const std::string fds = std::to_string(arrived_write_.Get()) + " " + std::to_string(through_read_.Get());
  setenv(kGateVariable, fds.c_str(), 1);
}

bool RenameGate::AwaitSave() { return ReadByte(arrived_read_.Get(), kWaitMs); }

void RenameGate::LetThrough() { (void)!write(through_write_.Get(), "x", 1); }

}  // namespace korvane::testing

// Stands in for the C library's rename throughout the test program.
extern "C" int rename(const char* from, const char* to) noexcept {
  korvane::testing::WaitAtGate(from);
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
