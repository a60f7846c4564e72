#include "wine_prefix/user_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"
#include "wine_prefix/followed_links.h"
#include "wine_prefix/regular_file.h"
#include "wine_prefix/turn_lock.h"
#include "wine_prefix/wineserver.h"

namespace wine_prefix {

using hive::Hive;
using user_reg::FormatError;
using user_reg::ParseUserReg;
using user_reg::WriteUserReg;

namespace {

using korvane::RaiseRegistryError;

// How often in a row an open may find user.reg gone while its name is
// there before the run gives up unsure.
constexpr int kOpenTries = 5;
// The temporary file a save writes beside user.reg. One fixed name: under
// the lock only one run saves at a time, so one found there was left by a
// run that died.
constexpr char kTempSuffix[] = ".korvane-register-tmp";
std::string ErrnoText() { return std::strerror(errno); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Owner and group as before: a user.reg that the prefix's owner can no
// longer read makes Wine start them on an empty registry. Where they differ,
// only root (or the owner, for a group of theirs) can set them.
bool KeepsOwner(int fd, const struct stat& original) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return false;
  if (now.st_uid == original.st_uid && now.st_gid == original.st_gid) return true;
  return fchown(fd, original.st_uid, original.st_gid) == 0;
}

// What the runner can do about an owner and group that cannot be kept.
std::string OwnerAdvice(const struct stat& original, int error) {
  if (error == EPERM && geteuid() == original.st_uid)
    return "; the owner is not a member of group " + std::to_string(original.st_gid) +
           ", which only root can give the file: run as root, or give the file one of the owner's groups";
  return "; run as the prefix's owner or as root";
}

int Exchange(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

bool IsFileOf(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && SameFile(named, open);
}

// The new file is not put in place: the run is made again.
bool DropTemporary(const std::string& temp) {
  unlink(temp.c_str());
  return false;
}

[[noreturn]] void RaiseCannotSave(const std::string& target, const std::string& temp) {
  const std::string why = ErrnoText();
  unlink(temp.c_str());
  RaiseRegistryError("Cannot save '" + target + "': " + why);
}

[[noreturn]] void RaiseCannotPutBack(const std::string& target, const std::string& temp) {
  RaiseRegistryError("Cannot put back the file another program saved as '" + target + "': " + ErrnoText() +
                     "; it is at '" + temp + "'");
}

// Puts back the file an exchange took out of `target`'s place. Where yet
// another save landed there in between, that newest one stays, as it would
// have replaced the other anyway. Nothing of this run's is left.
void PutBack(const std::string& temp, const std::string& target, int written) {
  if (Exchange(temp, target) != 0) {
    if (rename(temp.c_str(), target.c_str()) != 0) RaiseCannotPutBack(target, temp);
    return;
  }
  if (!IsFileOf(temp, written) && Exchange(temp, target) != 0) RaiseCannotPutBack(target, temp);
  unlink(temp.c_str());
}

std::string TemporaryFor(const std::string& target) { return target + kTempSuffix; }

std::string FolderOf(const std::string& path) {
  return path.substr(0, std::max<std::string::size_type>(path.find_last_of('/'), 1));
}

// The place is the reader's, where the fault was found.
[[noreturn]] void RaiseMalformed(const std::string& file, const FormatError& error) {
  throw korvane::ERegistryException(
      "Malformed registry file '" + file + "', line " + std::to_string(error.line) + ": " + error.what,
      error.site);
}

}  // namespace

UserStore::UserStore(std::string prefix, Hive& tree, ServerLookup lookup, TurnClock clock)
    : prefix_(std::move(prefix)), tree_(tree), lookup_(std::move(lookup)), clock_(std::move(clock)) {}

void UserStore::LockFolder() {
  folder_lock_.Reset(open(prefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_lock_.Get() >= 0) TakeTurn(folder_lock_.Get(), prefix_, clock_);
}

// Locks user.reg itself and leaves it open for reading. The file locked
// must be the one the walk along its links found there: a run that saves
// puts a new file in its place, and a link may lead elsewhere since the
// walk, so a lock won on another file is given up and tried again. False
// when there is plainly no user.reg: an open that finds none while it is
// there met a replacement.
bool UserStore::LockFile() {
  const std::string path = FilePath();
  for (int replaced = 0;;) {
    target_ = FollowLinks(path);
    file_lock_.Reset(OpenRegularFile(path));
    if (file_lock_.Get() < 0) {
      if (errno != ENOENT) RaiseRegistryError("Cannot read '" + path + "': " + ErrnoText());
      if (IsPlainlyAbsent(target_)) return false;
      if (++replaced == kOpenTries)
        RaiseRegistryError("Cannot read '" + path + "': it was replaced as it was opened, " +
                           std::to_string(kOpenTries) + " times in a row");
      continue;
    }
    TakeTurn(file_lock_.Get(), prefix_, clock_);
    struct stat locked {};
    struct stat now {};
    if (fstat(file_lock_.Get(), &locked) != 0) RaiseRegistryError("Cannot read '" + path + "': " + ErrnoText());
    if (stat(target_.c_str(), &now) == 0 && SameFile(locked, now)) return true;
  }
}

// A wineserver that came up while the file was being written may have
// loaded the old one; it keeps that in memory and writes it back when it
// ends, so this run's changes cannot be counted on. Where the file was
// replaced meanwhile (`saved` false), that save stays and nothing was
// written.
void UserStore::RefuseIfServerCameUp(const std::string& trace_before, bool saved) const {
  if (!AnyServerRunning().has_value() && ServerTraces() == trace_before) return;
  const std::string started =
      "A wineserver of the Wine prefix '" + prefix_ + "' started while '" + FilePath() + "' was being saved";
  const std::string again = "; close the prefix's programs (or run 'wineserver -k') and run this again";
  if (saved) RaiseRegistryError(started + " and may write back the registry as it was" + again);
  RaiseRegistryError(started + ", and the file was replaced meanwhile; nothing was written" + again);
}

void UserStore::RefuseIfServerRunning() const {
  if (const std::optional<std::string> prefix = AnyServerRunning())
    RaiseRegistryError("The Wine prefix '" + *prefix +
                       "' is in use by a running wineserver; close its programs or run 'wineserver -k' first");
}

// Where a wineserver may hold user.reg in memory: the prefix's, and where
// links lead user.reg into another folder, that folder's, which may be
// another prefix.
std::vector<std::string> UserStore::ServerPrefixes() const {
  std::vector<std::string> prefixes = {prefix_};
  const std::string folder = FolderOf(target_);
  struct stat ours {};
  struct stat theirs {};
  if (stat(prefix_.c_str(), &ours) == 0 && stat(folder.c_str(), &theirs) == 0 && !SameFile(ours, theirs))
    prefixes.push_back(folder);
  return prefixes;
}

std::optional<std::string> UserStore::AnyServerRunning() const {
  for (const std::string& prefix : ServerPrefixes())
    if (WineserverRunning(prefix, lookup_)) return prefix;
  return std::nullopt;
}

std::string UserStore::ServerTraces() const {
  std::string traces;
  for (const std::string& prefix : ServerPrefixes()) traces += ServerTrace(prefix, lookup_);
  return traces;
}

// Under the lock no other run is saving, so a temporary file of ours was
// left by one that died. Saving would replace it anyway; a run that has
// nothing to save must not keep a copy of the whole file lying about.
void UserStore::RemoveStaleTemporary() const { unlink(TemporaryFor(target_).c_str()); }

void UserStore::Load() {
  loaded_ = false;
  file_lock_.Reset();
  folder_lock_.Reset();
  tree_ = Hive();
  if (prefix_.empty())
    RaiseRegistryError("No Wine prefix: WINEPREFIX is not set, and there is no home folder to find .wine in "
                       "(HOME is not an absolute path, or the user has no entry in the user database)");
  // Wine does not start on it either; from where the run stands it would
  // be another folder than from where Wine does.
  if (prefix_.front() != '/')
    RaiseRegistryError("Invalid directory '" + prefix_ + "' in WINEPREFIX: not an absolute path");
  LockFolder();
  const bool present = LockFile();
  RefuseIfServerRunning();
  if (!present) return;  // an empty registry: no tools key, nothing written
  RemoveStaleTemporary();
  std::string text;
  struct stat info {};
  if (!korvane::ReadFrom(file_lock_.Get(), SIZE_MAX, text) || fstat(file_lock_.Get(), &info) != 0)
    RaiseRegistryError("Cannot read '" + FilePath() + "': " + ErrnoText());
  loaded_file_ = IdentityOf(info);
  // A fault found later, in a section the run reaches, ends the run with
  // nothing saved. The tree outlives every call, the store need not.
  const auto refuse = [file = FilePath(), tree = &tree_](const FormatError& error) {
    tree->changed = false;
    RaiseMalformed(file, error);
  };
  try {
    ParseUserReg(std::move(text), tree_, refuse);
  } catch (const FormatError& error) {
    RaiseMalformed(FilePath(), error);
  }
  tree_.changed = false;
  loaded_ = true;
}

UserStore::Identity UserStore::IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool UserStore::IsTheLoadedFile(const struct stat& now) const {
  return IsTheLoadedFileMoved(now) && now.st_ctim.tv_sec == loaded_file_.changed.tv_sec &&
         now.st_ctim.tv_nsec == loaded_file_.changed.tv_nsec;
}

// The loaded file, unchanged but for the change time, which moving it to
// another name sets.
bool UserStore::IsTheLoadedFileMoved(const struct stat& now) const {
  const Identity& was = loaded_file_;
  return now.st_dev == was.device && now.st_ino == was.inode && now.st_size == was.size &&
         now.st_mtim.tv_sec == was.modified.tv_sec && now.st_mtim.tv_nsec == was.modified.tv_nsec;
}

bool UserStore::IsStillTheLoadedFile(const std::string& path) const {
  struct stat now {};
  return stat(path.c_str(), &now) == 0 && IsTheLoadedFile(now);
}

// The new file beside `target`, whole and on disk, with the old one's owner
// and mode; nothing is left behind when it cannot be made. Returns it open.
int UserStore::WriteTemporary(const std::string& target, const struct stat& original) const {
  const std::string temp = TemporaryFor(target);
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) RaiseRegistryError("Cannot save '" + target + "': " + ErrnoText());
  korvane::Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.Get() < 0) RaiseRegistryError("Cannot save '" + target + "': " + ErrnoText());
  if (!KeepsOwner(fd.Get(), original)) {
    const int error = errno;
    const std::string why = std::strerror(error);
    unlink(temp.c_str());
    RaiseRegistryError("Cannot save '" + target + "' with its owner kept (uid " + std::to_string(original.st_uid) +
                       ", gid " + std::to_string(original.st_gid) + "): " + why + OwnerAdvice(original, error));
  }
  // Locked before it becomes user.reg: the run keeps its turn until it lets
  // go, also in a folder that cannot be opened, where this is the only lock.
  const bool written =
      WriteUserReg(tree_, [&fd](std::string_view piece) { return korvane::WriteAll(fd.Get(), piece); }) &&
      fchmod(fd.Get(), original.st_mode & 07777) == 0 &&
      fsync(fd.Get()) == 0 && flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
  if (!written) {
    const std::string why = ErrnoText();
    unlink(temp.c_str());
    RaiseRegistryError("Cannot save '" + target + "': " + why);
  }
  return fd.Release();
}

bool UserStore::Save() {
  if (!loaded_ || !tree_.changed) return true;
  target_ = FollowLinks(FilePath());
  const std::string& target = target_;
  // Taken before the last look for a running server: one that starts from
  // here on changes it.
  const std::string server_trace = ServerTraces();
  RefuseIfServerRunning();
  // A file gone or replaced since the load, or another one the links lead
  // to now: the run is made again on what is there.
  struct stat original {};
  if (stat(target.c_str(), &original) != 0 || !IsTheLoadedFile(original)) return false;

  const std::string temp = TemporaryFor(target);
  korvane::Fd fd(WriteTemporary(target, original));
  if (!PutInPlace(temp, target, fd.Get())) {
    RefuseIfServerCameUp(server_trace, false);
    return false;
  }
  // The new name is durable only once the folder is flushed.
  korvane::Fd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) fsync(folder.Get());
  struct stat saved {};
  if (fstat(fd.Get(), &saved) == 0) loaded_file_ = IdentityOf(saved);
  file_lock_.Reset(fd.Release());
  tree_.changed = false;
  RefuseIfServerCameUp(server_trace, true);
  return true;
}

// Puts the new file `temp` (open as `written`) in `target`'s place, only
// while `target` is the file the run loaded: a save another program made
// meanwhile (Wine, a backup tool, a second editor: each renames a whole new
// file over user.reg) must not be destroyed. False when there is one: it
// stays in place, nothing of this run's is left, and the run is made again
// on it.
bool UserStore::PutInPlace(const std::string& temp, const std::string& target, int written) const {
  if (!IsStillTheLoadedFile(target)) return DropTemporary(temp);
  // Atomic: what it takes out of place is looked at afterwards, and put
  // back unless it is the loaded file.
  if (Exchange(temp, target) == 0) {
    struct stat out {};
    if (lstat(temp.c_str(), &out) == 0 && IsTheLoadedFileMoved(out)) {
      unlink(temp.c_str());
      return true;
    }
    PutBack(temp, target, written);
    return false;
  }
  if (errno == ENOENT) return DropTemporary(temp);  // user.reg is gone
  if (errno != EINVAL && errno != ENOSYS) RaiseCannotSave(target, temp);
  // The file system cannot exchange (some network and overlay file
  // systems, old kernels): a rename right after a last look, so that only a
  // save made between the two is lost.
  if (!IsStillTheLoadedFile(target)) return DropTemporary(temp);
  if (rename(temp.c_str(), target.c_str()) != 0) RaiseCannotSave(target, temp);
  return true;
}

}  // namespace wine_prefix
