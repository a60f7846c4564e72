/*
 * Opens a path for reading only when it is a regular file, and tells whether a path is plainly
 * absent. OpenRegularFile gives -1 when the open fails, and raises a registry error when the
 * opened path cannot be examined or is not a regular file.
 */
#include "wine_prefix/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "failure/failure.h"
#include "handle/fd.h"

namespace wine_prefix {

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the type check rejects
  // it.
  korvane::Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0)
    korvane::RaiseRegistryError("Cannot read '" + path + "': " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) korvane::RaiseRegistryError("Cannot read '" + path + "': not a regular file");
  return fd.Release();
}

bool IsPlainlyAbsent(const std::string& path) {
  struct stat info {};
  // A failure other than ENOENT, such as EACCES, does not count as plainly absent.
  if (lstat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
  const std::string::size_type slash = path.find_last_of('/');
  // For "/x", slash is 0 and the folder becomes "/".
  const std::string folder = path.substr(0, std::max<std::string::size_type>(slash, 1));
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), &closedir);
  if (!listing) return true;
  const std::string name = path.substr(slash + 1);
  while (const dirent* entry = readdir(listing.get()))
    if (name == entry->d_name) return false;
  return true;
}

}  // namespace wine_prefix
