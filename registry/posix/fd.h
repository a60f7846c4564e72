// A file descriptor that closes itself on every path out of its scope.
#ifndef KORVANE_REGISTRY_POSIX_FD_H_
#define KORVANE_REGISTRY_POSIX_FD_H_

#include <unistd.h>

namespace hive {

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

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_FD_H_
