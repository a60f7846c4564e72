/*
 * Reads and writes whole files on a raw descriptor, retrying when a signal interrupts a call.
 * ReadFrom reads by position from offset 0 up to a byte limit, reserving room from fstat first.
 * WriteAll loops until every byte is written.
 */
#include "handle/fd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace korvane {

bool ReadFrom(int fd, std::size_t limit, std::string& text) {
  text.clear();
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit));
  char buffer[65536];
  // pread's explicit offset leaves the descriptor's own position untouched. A file longer than
  // limit is cut short without error.
  for (off_t at = 0; text.size() < limit;) {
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
    // A zero-byte write also counts as failure, since retrying it could loop forever.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace korvane
