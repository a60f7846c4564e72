// A wineserver of a Wine prefix found among the running processes, whatever
// /tmp it sees: a sandbox's own (Flatpak, the container Steam runs Proton
// in), a chroot's. Wine's server runs as the prefix's owner and works in its
// server folder, server-<device>-<inode> of the prefix; while it loads or
// saves the registry it works in the prefix itself, holding the server
// folder open.
#ifndef KORVANE_WINE_PREFIX_SERVER_PROCESS_H_
#define KORVANE_WINE_PREFIX_SERVER_PROCESS_H_

#include <sys/types.h>

#include <string>

namespace wine_prefix {

// What marks a prefix's server.
struct ServerPlace {
  std::string folder_name;  // server-<device>-<inode>
  dev_t device = 0;         // the prefix's
  ino_t inode = 0;
  uid_t owner = 0;
};

struct ProcessSearch {
  bool found = false;
  // Why some process that may be the server could not be looked at; empty
  // when every one could.
  std::string unseen;
};

// Looks through the processes listed in `proc` (/proc) as `runner` sees
// them.
ProcessSearch FindServerProcess(const std::string& proc, const ServerPlace& place, uid_t runner);

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_SERVER_PROCESS_H_
