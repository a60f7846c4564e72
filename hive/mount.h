// The hive that the stand-in's functions take as the current user's
// registry, with what they keep while it is mounted.
#ifndef KORVANE_HIVE_MOUNT_H_
#define KORVANE_HIVE_MOUNT_H_

#include <memory>
#include <string>

#include "hive/tree.h"

namespace hive {

class FaultHook;

// Mounts a hive for as long as it lives; handles opened on it must be
// closed before it goes. One hive at a time: a mount while another is
// active throws std::logic_error.
class Mount {
 public:
  explicit Mount(Hive& tree, const FaultHook* faults = nullptr);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // The active mount; null when none is.
  static Mount* Current();

  Hive& Tree() const { return tree_; }
  // Null outside tests.
  const FaultHook* InjectedFaults() const { return faults_; }

  // Where the last key open's path led before its final part: a sweep opens
  // thousands of paths that differ only there. Holding both keys keeps their
  // addresses from being reused; a deleted `parent` is never taken again.
  struct OpenedParent {
    std::shared_ptr<Key> base;
    std::string prefix;  // the path up to and including its last separator
    std::shared_ptr<Key> parent;
  };
  OpenedParent& LastOpened() { return last_opened_; }

 private:
  Hive& tree_;
  const FaultHook* faults_;
  OpenedParent last_opened_;
};

}  // namespace hive

#endif  // KORVANE_HIVE_MOUNT_H_
