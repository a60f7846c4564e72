// Whether a wineserver of a Wine prefix runs, or has come and gone: it keeps
// the registry in memory and writes it back to user.reg when it exits.
#ifndef KORVANE_WINE_PREFIX_WINESERVER_H_
#define KORVANE_WINE_PREFIX_WINESERVER_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace wine_prefix {

// Where a prefix's wineserver keeps its folder: under `tmp`, in
// .wine-<uid> (upstream Wine) or in the folder the prefix's wineserver file
// names (Debian). The uid is the server's, that is the prefix owner's, which
// is not the runner's when root registers into another user's prefix. A
// server whose /tmp is not this one is found among the processes in `proc`.
struct ServerLookup {
  std::string tmp = "/tmp";
  uid_t runner = getuid();
  std::string proc = "/proc";
};

// True when a wineserver of `prefix` is running: one that holds its lock
// file in `tmp`, or a process of the prefix's owner at work in the prefix's
// server folder, wherever that lies. Raises ERegistryException when it
// cannot be told: a lock file, or a process that may be a server, cannot be
// looked at, or the owner's processes may be hidden from the runner.
bool WineserverRunning(const std::string& prefix, const ServerLookup& lookup = {});

// What a wineserver of `prefix` leaves in its folder each time it starts or
// ends (it binds its socket there, and removes it when it exits): the trace
// differs once one has come up, even if it has gone again since.
std::string ServerTrace(const std::string& prefix, const ServerLookup& lookup);

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_WINESERVER_H_
