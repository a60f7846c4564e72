#include "wine_prefix/server_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "handle/fd.h"

namespace wine_prefix {

namespace {

// The name Wine's server runs under, also as wineserver64, or
// wineserver-staging cut to a process name's 15 characters.
constexpr std::string_view kServerProgram = "wineserver";
// What /proc adds to the path of a folder that has been removed; a server
// whose folder was removed from /tmp goes on working in it.
constexpr std::string_view kDeleted = " (deleted)";
constexpr std::size_t kMaxProcessName = 64;

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

// A listing of the folder `name` below `dir`; null, errno set, when it
// cannot be opened.
Listing OpenListing(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (fd >= 0 && !listing) close(fd);
  return Listing(listing, &closedir);
}

std::optional<std::string> ReadLink(int dir, const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlinkat(dir, path.c_str(), target, sizeof target);
  if (length < 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

// The last name of a folder's path as /proc shows it.
std::string_view LastName(std::string_view path) {
  if (path.size() >= kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  return path.substr(path.find_last_of('/') + 1);
}

bool IsProcessNumber(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Whether one process is the server; where it cannot be told, the error.
struct ServerCheck {
  bool server = false;
  int error = 0;
};

ServerCheck CannotTell() { return {false, errno}; }

// Gone, or never had a folder (a zombie): nothing to see.
bool Vanished(int error) { return error == ENOENT || error == ESRCH; }

// Whether `pid` holds the server folder open, as the server does while it
// works in the prefix.
ServerCheck HoldsServerFolder(int proc, const std::string& pid, const ServerPlace& place) {
  const std::string folder = pid + "/fd";
  const Listing listing = OpenListing(proc, folder);
  if (!listing) return Vanished(errno) ? ServerCheck{} : CannotTell();
  while (const dirent* entry = readdir(listing.get())) {
    const auto target = ReadLink(dirfd(listing.get()), entry->d_name);
    if (target && LastName(*target) == place.folder_name) return {true, 0};
  }
  return {};
}

ServerCheck CheckProcess(int proc, const std::string& pid, const ServerPlace& place) {
  const std::string cwd = pid + "/cwd";
  const auto folder = ReadLink(proc, cwd);
  if (!folder) return Vanished(errno) ? ServerCheck{} : CannotTell();
  if (LastName(*folder) == place.folder_name) return {true, 0};
  struct stat info {};
  if (fstatat(proc, cwd.c_str(), &info, 0) != 0) return Vanished(errno) ? ServerCheck{} : CannotTell();
  if (info.st_dev != place.device || info.st_ino != place.inode) return {};
  return HoldsServerFolder(proc, pid, place);
}

// A process that cannot be looked at matters where it may be a server: by
// its name, which anyone may read, or where not even that can be read.
bool MayBeServer(int proc, const std::string& pid) {
  korvane::Fd fd(openat(proc, (pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  std::string name;
  if (fd.Get() < 0 || !korvane::ReadFrom(fd.Get(), kMaxProcessName, name)) return !Vanished(errno);
  return name.compare(0, kServerProgram.size(), kServerProgram) == 0;
}

// A path as /proc's list of mounts spells it.
std::string Mangled(const std::string& path) {
  std::string spelled;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      spelled += octal;
    } else {
      spelled += c;
    }
  }
  return spelled;
}

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// The hidepid option `proc` is mounted with, which hides other users'
// processes from all but root; none where it hides nothing.
std::optional<std::string> HidingOption(const std::string& proc) {
  char resolved[PATH_MAX];
  std::string mounts;
  korvane::Fd fd(open((proc + "/self/mountinfo").c_str(), O_RDONLY | O_CLOEXEC));
  if (!realpath(proc.c_str(), resolved) || fd.Get() < 0 || !korvane::ReadFrom(fd.Get(), SIZE_MAX, mounts)) return std::nullopt;
  const std::string point = Mangled(resolved);
  std::optional<std::string> hiding;
  std::istringstream lines(mounts);
  for (std::string line; std::getline(lines, line);) {
    // id parent device root point options [tags] - type source super-options
    const std::vector<std::string> fields = Fields(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 3 >= fields.size() || fields[4] != point) continue;
    hiding.reset();  // the last mount on the point is the one seen
    for (const std::string& option : Fields(fields[dash + 3], ','))
      if (option.rfind("hidepid=", 0) == 0 && option != "hidepid=0" && option != "hidepid=off") hiding = option;
  }
  return hiding;
}

std::string OwnerText(const ServerPlace& place) { return "its owner (uid " + std::to_string(place.owner) + ")"; }

constexpr char kRunAsOwner[] = "; run as the prefix's owner or as root";

}  // namespace

ProcessSearch FindServerProcess(const std::string& proc, const ServerPlace& place, uid_t runner) {
  korvane::Fd proc_fd(open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat self {};
  // Without its own entry, the list is not this system's (not mounted, or
  // another namespace's).
  if (proc_fd.Get() < 0 || fstatat(proc_fd.Get(), "self", &self, 0) != 0)
    return {false, "the processes cannot be listed in '" + proc + "': " + std::strerror(errno)};
  if (runner != 0 && runner != place.owner)
    if (const auto hiding = HidingOption(proc))
      return {false, "the processes of " + OwnerText(place) + " may be hidden ('" + proc + "' is mounted with " +
                         *hiding + ")" + kRunAsOwner};
  const Listing listing = OpenListing(proc_fd.Get(), ".");
  if (!listing) return {false, "the processes cannot be listed in '" + proc + "': " + std::strerror(errno)};
  const std::string me = std::to_string(getpid());
  ProcessSearch search;
  while (const dirent* entry = readdir(listing.get())) {
    struct stat info {};
    if (!IsProcessNumber(entry->d_name) || entry->d_name == me ||
        fstatat(proc_fd.Get(), entry->d_name, &info, 0) != 0 || info.st_uid != place.owner)
      continue;
    const ServerCheck check = CheckProcess(proc_fd.Get(), entry->d_name, place);
    if (check.server) return {true, ""};
    if (check.error != 0 && search.unseen.empty() && MayBeServer(proc_fd.Get(), entry->d_name))
      search.unseen = "process " + std::string(entry->d_name) + " of " + OwnerText(place) +
                      " cannot be looked at: " + std::strerror(check.error) + kRunAsOwner;
  }
  return search;
}

}  // namespace wine_prefix
