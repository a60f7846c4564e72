// Makes an open fail as the file systems a prefix may lie on fail it: a
// FUSE or network file system may say that a file it is replacing is not
// there, a full disk refuses a new file. The test program puts its own open
// in front of the C library's; while a fault is armed, the opens of a path
// that ends in the armed name fail with the armed error, as many times as
// armed.
#ifndef KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_
#define KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_

#include <string>

namespace korvane::testing {

class OpenFault {
 public:
  // In the process that opens, or before it is forked.
  OpenFault(const std::string& name, int error, int times = 1);
  ~OpenFault();
  OpenFault(const OpenFault&) = delete;
  OpenFault& operator=(const OpenFault&) = delete;
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_
