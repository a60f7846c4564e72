// Keeps the stand-in registry in a Wine prefix's user.reg, the current
// user's registry of the Windows programs that run in that prefix.
#ifndef KORVANE_WINE_PREFIX_USER_STORE_H_
#define KORVANE_WINE_PREFIX_USER_STORE_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "handle/fd.h"
#include "hive/tree.h"
#include "wine_prefix/turn_lock.h"
#include "wine_prefix/wineserver.h"

namespace wine_prefix {

// One run's hold on a prefix's user registry: locks the prefix, loads
// user.reg into `tree` (an absent prefix or file gives an empty registry)
// and saves it back, atomically, when it changed, into the file its links
// lead to where FollowLinks follows them. Failures raise
// ERegistryException naming the prefix, file or link. `clock` is the time
// a run waits for its turn by.
class UserStore {
 public:
  UserStore(std::string prefix, hive::Hive& tree, ServerLookup lookup = {}, TurnClock clock = {});
  UserStore(const UserStore&) = delete;
  UserStore& operator=(const UserStore&) = delete;

  // Starts afresh each time: a run that has to begin again loads again.
  void Load();
  // Writes the file anew only when the registry changed since Load. False,
  // with nothing written, when user.reg is no longer the file Load read:
  // someone outside the lock (a wineserver, a restored backup) replaced or
  // changed it, up to the moment the new file takes its place, and the run
  // has to be made again on what it holds now. Raises, with nothing
  // written, when the file's owner and group cannot be kept, or when a
  // wineserver of the prefix came up and saved meanwhile; and, once the new
  // file is in place, when a wineserver came up meanwhile, which may write
  // the old registry back.
  bool Save();

  std::string FilePath() const { return prefix_ + "/user.reg"; }

 private:
  // The identity of the file as read; any write or replacement changes it.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };

  static Identity IdentityOf(const struct stat& info);
  void LockFolder();
  bool LockFile();
  std::vector<std::string> ServerPrefixes() const;
  std::optional<std::string> AnyServerRunning() const;
  std::string ServerTraces() const;
  void RefuseIfServerRunning() const;
  void RefuseIfServerCameUp(const std::string& trace_before, bool saved) const;
  void RemoveStaleTemporary() const;
  int WriteTemporary(const std::string& target, const struct stat& original) const;
  bool PutInPlace(const std::string& temp, const std::string& target, int written) const;
  bool IsStillTheLoadedFile(const std::string& path) const;
  bool IsTheLoadedFile(const struct stat& now) const;
  bool IsTheLoadedFileMoved(const struct stat& now) const;

  std::string prefix_;
  hive::Hive& tree_;
  ServerLookup lookup_;
  TurnClock clock_;
  // Runs take turns through flock on the prefix folder, where it can be
  // opened, and always on user.reg itself: a folder of mode 0311 can be
  // written but not opened.
  korvane::Fd folder_lock_{-1};
  korvane::Fd file_lock_{-1};
  // The file user.reg is, through its links, as the last look found it.
  std::string target_;
  Identity loaded_file_;
  bool loaded_ = false;
};

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_USER_STORE_H_
