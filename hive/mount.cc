#include "hive/mount.h"

#include <stdexcept>

namespace hive {

namespace {
// The one piece of state the registry functions share, as the system's own
// keep the current user's hive: set and cleared only by Mount.
Mount* g_current = nullptr;
}  // namespace

Mount::Mount(Hive& tree, const FaultHook* faults) : tree_(tree), faults_(faults) {
  if (g_current) throw std::logic_error("a registry is mounted already");
  g_current = this;
}

Mount::~Mount() { g_current = nullptr; }

Mount* Mount::Current() { return g_current; }

}  // namespace hive
