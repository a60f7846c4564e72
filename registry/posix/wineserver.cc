#include "registry/posix/wineserver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "registry/posix/fd.h"

namespace hive {

namespace {

// A wineserver file holds one folder name; anything longer is not one.
constexpr std::size_t kMaxServerName = 4096;

// A single folder name, so that a planted file cannot point the check at
// some other path.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// True when some process holds a lock on the server's lock file, as a
// running wineserver does for its whole life.
bool LockFileHeld(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd.Get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The Debian server folder's name from the prefix's wineserver file; empty
// when there is none.
std::string DebianServerName(const std::string& prefix) {
  const std::string path = prefix + "/wineserver";
  Fd fd(OpenRegularFile(path));
  std::string name;
  if (fd.Get() < 0 || !ReadFrom(fd.Get(), kMaxServerName + 1, name)) return "";
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return IsPlainName(name) ? name : "";
}

// Where a wineserver of `prefix` would keep its folder, each a candidate.
std::vector<std::string> ServerFolders(const std::string& prefix, const ServerLookup& lookup) {
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) return {};
  char server[64];
  std::snprintf(server, sizeof server, "/server-%llx-%llx",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::vector<std::string> folders = {lookup.tmp + "/.wine-" + std::to_string(lookup.runner) + server};
  if (info.st_uid != lookup.runner)
    folders.push_back(lookup.tmp + "/.wine-" + std::to_string(info.st_uid) + server);
  const std::string name = DebianServerName(prefix);
  if (!name.empty()) folders.push_back(lookup.tmp + "/" + name + server);
  return folders;
}

}  // namespace

bool WineserverRunning(const std::string& prefix, const ServerLookup& lookup) {
  for (const auto& folder : ServerFolders(prefix, lookup))
    if (LockFileHeld(folder + "/lock")) return true;
  return false;
}

std::string ServerTrace(const std::string& prefix, const ServerLookup& lookup) {
  std::string trace;
  for (const auto& folder : ServerFolders(prefix, lookup)) {
    struct stat info {};
    trace += folder;
    if (stat(folder.c_str(), &info) == 0)
      trace += " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    trace += '\n';
  }
  return trace;
}

}  // namespace hive
