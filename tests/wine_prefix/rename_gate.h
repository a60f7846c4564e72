// Holds a save at the moment its new file is about to take user.reg's
// place, so that a test can act just then: start a stand-in wineserver, as
// a Windows program of the prefix might while the file is being written, or
// rename another program's save over user.reg. The test program puts its own
// rename and renameat2 in front of the C library's; while the gate is armed,
// each of them on a save's temporary file waits there until another process
// lets it through, as many times as it was armed for. The gate can also
// stand in for a file system that cannot exchange two names, or one whose
// renames start failing.
#ifndef KORVANE_TESTS_WINE_PREFIX_RENAME_GATE_H_
#define KORVANE_TESTS_WINE_PREFIX_RENAME_GATE_H_

#include "handle/fd.h"

namespace korvane::testing {

class RenameGate {
 public:
  RenameGate();
  ~RenameGate();
  RenameGate(const RenameGate&) = delete;
  RenameGate& operator=(const RenameGate&) = delete;

  // In the saving process, once the other process has been forked: its
  // next `holds` renames of a save's temporary file wait at the gate.
  void Arm(int holds = 1);
  // In the saving process: an exchange of two names fails as where the file
  // system has none (EINVAL).
  void RefuseExchanges();
  // In the saving process: renames of a save's temporary file fail with
  // EIO once `through` of them have gone through.
  void FailRenamesAfter(int through);
  // In the other process: blocks until a save waits at the gate; false
  // when none came.
  bool AwaitSave();
  // In the other process: lets the waiting save go on.
  void LetThrough();

 private:
  korvane::Fd arrived_read_{-1};
  korvane::Fd arrived_write_{-1};
  korvane::Fd through_read_{-1};
  korvane::Fd through_write_{-1};
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_RENAME_GATE_H_
