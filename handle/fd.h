// A file descriptor that closes itself on every path out of its scope, and
// the whole reads and writes made through one: the program's report, and
// the Linux build's files.
#ifndef KORVANE_HANDLE_FD_H_
#define KORVANE_HANDLE_FD_H_

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  // Closes the one held and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads `fd` from its start, at most `limit` bytes; false on a read error.
bool ReadFrom(int fd, std::size_t limit, std::string& text);

// Writes all of `text`, going on after a signal cuts a write short; false,
// errno set, when a write fails or takes nothing.
bool WriteAll(int fd, std::string_view text);

}  // namespace korvane

#endif  // KORVANE_HANDLE_FD_H_
