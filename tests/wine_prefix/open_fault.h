// Makes an open fail as the file systems a prefix may lie on fail it: a
// FUSE or network file system may say that a file it is replacing is not
// there, even to a look by its name; a full disk refuses a new file. The
// test program puts its own open and lstat in front of the C library's;
// while a fault is armed, the opens (and, if armed so, the looks) of a path
// that ends in the armed name fail with the armed error, as many times in
// all as armed.
#ifndef KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_
#define KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_

#include <string>

namespace korvane::testing {

// Which calls an armed fault fails.
enum class Faulted { kOpens, kOpensAndLooks };

class OpenFault {
 public:
  // In the process that opens, or before it is forked.
  OpenFault(const std::string& name, int error, int times = 1, Faulted calls = Faulted::kOpens);
  ~OpenFault();
  OpenFault(const OpenFault&) = delete;
  OpenFault& operator=(const OpenFault&) = delete;
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_OPEN_FAULT_H_
