/*
 * Opens, reads and writes files through raw descriptors. OpenRegularFile hands the caller a
 * descriptor it must close, which ReadFrom and WriteAll can then use. Both of those retry a call
 * that a signal interrupted.
 */
#include "registry/posix/fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure/failure.h"

namespace hive {

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO or device before fstat gets to reject it.
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0)
    korvane::RaiseRegistryError("Cannot read '" + path + "': " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) korvane::RaiseRegistryError("Cannot read '" + path + "': not a regular file");
  return fd.Release();
}

bool ReadFrom(int fd, std::size_t limit, std::string& text) {
  text.clear();
  struct stat info {};
  // The size only presizes the buffer; the loop still reads until end of file or `limit`.
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit));
  char buffer[65536];
  for (off_t at = 0; text.size() < limit;) {
    // pread reads from offset `at`, whatever the descriptor's position. Reaching `limit` ends the
    // loop and returns true, without telling whether more remained.
    const ssize_t got = pread(fd, buffer, std::min(sizeof buffer, limit - text.size()), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that puts no bytes counts as a failure, so the loop cannot spin forever.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace hive
