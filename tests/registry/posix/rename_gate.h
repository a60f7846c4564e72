// Holds a save at the moment its new file is about to take user.reg's
// place, so that a test can start a stand-in wineserver just then, as a
// Windows program of the prefix might while the file is being written. The
// test program puts its own rename in front of the C library's; while the
// gate is armed, the rename of a save's temporary file waits there until
// another process lets it through.
#ifndef KORVANE_TESTS_REGISTRY_POSIX_RENAME_GATE_H_
#define KORVANE_TESTS_REGISTRY_POSIX_RENAME_GATE_H_

#include "registry/posix/fd.h"

namespace korvane::testing {

class RenameGate {
 public:
  RenameGate();
  ~RenameGate();
  RenameGate(const RenameGate&) = delete;
  RenameGate& operator=(const RenameGate&) = delete;

  // In the saving process, once the other process has been forked: its
  // saves wait at the gate until the gate is gone.
  void Arm();
  // In the other process: blocks until a save waits at the gate; false
  // when none came.
  bool AwaitSave();
  // In the other process: lets the waiting save go on.
  void LetThrough();

 private:
  hive::Fd arrived_read_{-1};
  hive::Fd arrived_write_{-1};
  hive::Fd through_read_{-1};
  hive::Fd through_write_{-1};
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_REGISTRY_POSIX_RENAME_GATE_H_
