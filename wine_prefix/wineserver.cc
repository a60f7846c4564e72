#include "wine_prefix/wineserver.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure/failure.h"
#include "handle/fd.h"
#include "wine_prefix/regular_file.h"
#include "wine_prefix/server_process.h"

namespace wine_prefix {

namespace {

// A wineserver file holds one folder name; anything longer is not one.
constexpr std::size_t kMaxServerName = NAME_MAX;

// A single folder name, so that a planted file cannot point the check at
// some other path.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The name Wine gives the folder of a prefix's server: the prefix's device
// and inode.
std::string ServerFolderName(const struct stat& prefix) {
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  return name;
}

struct LockProbe {
  bool held = false;
  std::string unseen;  // why it could not be looked at
};

// Whether some process holds a lock on the server's lock file, as a
// running wineserver does for its whole life. No lock file is no server;
// one that cannot be read may be a running server's.
LockProbe ProbeLockFile(const std::string& path) {
  korvane::Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {false, "its lock file '" + path + "' cannot be read: " + std::strerror(errno) +
                       "; run as the prefix's owner or as root"};
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd.Get(), F_GETLK, &probe) != 0)
    return {false, "its lock file '" + path + "' cannot be tested: " + std::strerror(errno)};
  return {probe.l_type != F_UNLCK, ""};
}

// The Debian server folder's name from the prefix's wineserver file; empty
// when there is none.
std::string DebianServerName(const std::string& prefix) {
  const std::string path = prefix + "/wineserver";
  korvane::Fd fd(OpenRegularFile(path));
  std::string name;
  // One byte past the longest name tells a longer one from a name and its
  // line end.
  if (fd.Get() < 0 || !korvane::ReadFrom(fd.Get(), kMaxServerName + 1, name)) return "";
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name.size() <= kMaxServerName && IsPlainName(name) ? name : "";
}

// Where a wineserver of `prefix` would keep its folder in `lookup.tmp`,
// each a candidate.
std::vector<std::string> ServerFolders(const std::string& prefix, const struct stat& info,
                                       const ServerLookup& lookup) {
  const std::string server = "/" + ServerFolderName(info);
  std::vector<std::string> folders = {lookup.tmp + "/.wine-" + std::to_string(lookup.runner) + server};
  if (info.st_uid != lookup.runner)
    folders.push_back(lookup.tmp + "/.wine-" + std::to_string(info.st_uid) + server);
  const std::string name = DebianServerName(prefix);
  if (!name.empty()) folders.push_back(lookup.tmp + "/" + name + server);
  return folders;
}

}  // namespace

bool WineserverRunning(const std::string& prefix, const ServerLookup& lookup) {
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) return false;
  std::string unseen;
  for (const auto& folder : ServerFolders(prefix, info, lookup)) {
    const LockProbe probe = ProbeLockFile(folder + "/lock");
    if (probe.held) return true;
    if (unseen.empty()) unseen = probe.unseen;
  }
  const ProcessSearch search =
      FindServerProcess(lookup.proc, {ServerFolderName(info), info.st_dev, info.st_ino, info.st_uid}, lookup.runner);
  if (search.found) return true;
  if (unseen.empty()) unseen = search.unseen;
  if (!unseen.empty())
    korvane::RaiseRegistryError("Cannot tell whether a wineserver of the Wine prefix '" + prefix +
                                "' is running: " + unseen);
  return false;
}

std::string ServerTrace(const std::string& prefix, const ServerLookup& lookup) {
  struct stat prefix_info {};
  if (stat(prefix.c_str(), &prefix_info) != 0) return "";
  std::string trace;
  for (const auto& folder : ServerFolders(prefix, prefix_info, lookup)) {
    struct stat info {};
    trace += folder;
    if (stat(folder.c_str(), &info) == 0)
      trace += " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    trace += '\n';
  }
  return trace;
}

}  // namespace wine_prefix
