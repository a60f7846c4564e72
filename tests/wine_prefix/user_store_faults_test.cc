// The store where the file system or another program fails it: an open that
// finds no file though it is there, a lock that cannot be had, a rename that
// fails, a file that goes while it is saved.
#include "wine_prefix/user_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "hive/mount.h"
#include "registry/registry.h"
#include "test_files.h"
#include "wine_prefix/open_fault.h"
#include "wine_prefix/prefix_fixture.h"

namespace wine_prefix {
namespace {

namespace fs = std::filesystem;

using korvane::testing::kSmallUserReg;
using korvane::testing::OpenFault;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

// A FUSE file system (bindfs) fails an open that races another program's
// rename over user.reg as if there were no file. The run must not take the
// prefix for one without user.reg, which it would leave alone with status
// 0: it opens again while the name is there, and says so when that keeps
// failing.
TEST_F(Prefix, UserRegThatIsThereThoughAnOpenFoundNoneIsOpenedAgain) {
  struct Case {
    int failed_opens;
    std::string failure;  // of the run, or "<no failure>"
  };
  const Case cases[] = {
      {1, "<no failure>"},
      {4, "<no failure>"},
      {5, "Cannot read '" + File().string() + "': it was replaced as it was opened, 5 times in a row"},
  };
  for (const Case& c : cases) {
    WriteFile(File(), kSmallUserReg);
    const OpenFault fault("/user.reg", ENOENT, c.failed_opens);
    EXPECT_EQ(FailureOf([&] { Run(WriteEntry); }), c.failure) << c.failed_opens;
    EXPECT_EQ(ReadFile(File()).find("Korvane 5.0") != std::string::npos, c.failure == "<no failure>")
        << c.failed_opens;
  }
}

}  // namespace
}  // namespace wine_prefix
