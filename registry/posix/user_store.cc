#include "registry/posix/user_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "registry/failure.h"
#include "registry/posix/fd.h"
#include "registry/posix/user_reg.h"

namespace hive {

namespace {

using korvane::RaiseRegistryError;

// How long a run waits for another run on the same prefix to finish.
constexpr auto kLockWait = std::chrono::seconds(60);
constexpr auto kLockPoll = std::chrono::milliseconds(100);

[[noreturn]] void Fail(const std::string& message) { RaiseRegistryError("%s", message); }

std::string ErrnoText() { return std::strerror(errno); }

bool ReadWholeFile(const std::string& path, std::string& text, bool& absent) {
  absent = false;
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    absent = errno == ENOENT;
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A single folder name, so that a planted file cannot point the check at
// some other path.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// True when some process holds a lock on the server's lock file, as a
// running wineserver does for its whole life.
bool LockFileHeld(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd.Get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

std::string DefaultPrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix && *prefix) return prefix;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.wine";
}

bool WineserverRunning(const std::string& prefix) {
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) return false;
  char server[64];
  std::snprintf(server, sizeof server, "server-%llx-%llx",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  // Upstream Wine keeps the server's folder under /tmp/.wine-<uid>; Debian's
  // under /tmp/<name>, the name read from the prefix's wineserver file.
  std::vector<std::string> roots = {"/tmp/.wine-" + std::to_string(getuid())};
  std::string name;
  bool absent = false;
  if (ReadWholeFile(prefix + "/wineserver", name, absent)) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (IsPlainName(name)) roots.push_back("/tmp/" + name);
  }
  for (const auto& root : roots)
    if (LockFileHeld(root + "/" + server + "/lock")) return true;
  return false;
}

UserStore::UserStore(std::string prefix, Hive& hive) : prefix_(std::move(prefix)), hive_(hive) {}

UserStore::~UserStore() {
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

void UserStore::Lock() {
  Fd fd(open(prefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return;  // no prefix: nothing to guard, nothing will be written
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      Fail("Cannot lock the Wine prefix '" + prefix_ + "': " + ErrnoText());
    if (std::chrono::steady_clock::now() >= deadline)
      Fail("The Wine prefix '" + prefix_ + "' is held by another registration run");
    std::this_thread::sleep_for(kLockPoll);
  }
  lock_fd_ = fd.Release();
}

void UserStore::RefuseIfServerRunning() const {
  if (WineserverRunning(prefix_))
    Fail("The Wine prefix '" + prefix_ +
         "' is in use by a running wineserver; close its programs or run 'wineserver -k' first");
}

void UserStore::Load() {
  Lock();
  RefuseIfServerRunning();
  std::string text;
  bool absent = false;
  if (!ReadWholeFile(FilePath(), text, absent)) {
    if (absent) return;  // an empty registry: no tools key, nothing written
    Fail("Cannot read '" + FilePath() + "': " + ErrnoText());
  }
  try {
    ParseUserReg(std::move(text), hive_);
  } catch (const FormatError& error) {
    Fail("Malformed registry file '" + FilePath() + "', line " + std::to_string(error.line) +
         ": " + error.what);
  }
  hive_.changed = false;
  loaded_ = true;
}

void UserStore::Save() {
  if (!loaded_ || !hive_.changed) return;
  RefuseIfServerRunning();
  const std::string text = SerializeUserReg(hive_);
  const std::string target = FilePath();
  struct stat original {};
  if (stat(target.c_str(), &original) != 0)
    Fail("Cannot save '" + target + "': " + ErrnoText());

  std::string temp = target + ".XXXXXX";
  Fd fd(mkstemp(temp.data()));
  if (fd.Get() < 0) Fail("Cannot save '" + target + "': " + ErrnoText());
  // Owner and mode as before, so that a run by another account (root, say)
  // does not lock the prefix's owner out of their own registry.
  const bool written =
      (fchown(fd.Get(), original.st_uid, original.st_gid) == 0 || errno == EPERM) &&
      WriteAll(fd.Get(), text) && fchmod(fd.Get(), original.st_mode & 07777) == 0 &&
      fsync(fd.Get()) == 0;
  if (!written || rename(temp.c_str(), target.c_str()) != 0) {
    const std::string why = ErrnoText();
    unlink(temp.c_str());
    Fail("Cannot save '" + target + "': " + why);
  }
  // The rename itself is durable only once the folder is flushed.
  Fd folder(open(prefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) fsync(folder.Get());
  hive_.changed = false;
}

}  // namespace hive
