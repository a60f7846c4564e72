#include "registry/posix/mount.h"

namespace hive {

namespace {
// The one piece of state the registry functions share, as the system's own
// keep the current user's hive: set and put back only by Mount.
Mount* g_current = nullptr;
}  // namespace

Mount::Mount(Hive& hive, const Faults* faults) : hive_(hive), faults_(faults), previous_(g_current) {
  g_current = this;
}

Mount::~Mount() { g_current = previous_; }

Mount* Mount::Current() { return g_current; }

}  // namespace hive
