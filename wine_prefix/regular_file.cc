#include "wine_prefix/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure/failure.h"
#include "handle/fd.h"

namespace wine_prefix {

int OpenRegularFile(const std::string& path) {
  korvane::Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0)
    korvane::RaiseRegistryError("Cannot read '" + path + "': " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) korvane::RaiseRegistryError("Cannot read '" + path + "': not a regular file");
  return fd.Release();
}

}  // namespace wine_prefix
