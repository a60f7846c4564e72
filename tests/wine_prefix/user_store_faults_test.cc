// The store where the file system or another program fails it: an open that
// finds no file though it is there, a lock that cannot be had, a rename that
// fails, a file that goes while it is saved.
#include "wine_prefix/user_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "handle/fd.h"
#include "hive/mount.h"
#include "in_child.h"
#include "test_files.h"
#include "wine_prefix/lock_waits.h"
#include "wine_prefix/open_fault.h"
#include "wine_prefix/prefix_fixture.h"

namespace wine_prefix {
namespace {

namespace fs = std::filesystem;

using hive::Hive;
using korvane::testing::FailingLocks;
using korvane::testing::InChild;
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

// Loads the prefix in a child, on a clock of the test's own that makes a
// minute's wait pass at once and ends one that would go on for ever; the
// child's alarm stops a wait that does not ask the clock. What the load
// raised, and after how long on that clock.
std::string LoadOnTestClock(const fs::path& prefix) {
  return InChild(
      [&] {
        const auto start = std::chrono::steady_clock::time_point();
        auto now = start;
        const TurnClock clock{[&] { return now; },
                              [&](std::chrono::milliseconds pause) {
                                now += pause;
                                if (now - start > std::chrono::minutes(10)) throw std::runtime_error("no end");
                              }};
        Hive tree;
        UserStore store(prefix.string(), tree, {}, clock);
        const std::string failure = korvane::testing::RegistryFailureOf([&] { store.Load(); });
        return failure + " after " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()) + " s";
      },
      [] { alarm(10); });
}

// Another run holds the prefix: this one waits a minute for its turn, as
// the Windows build does, then gives up with a report. Where the file
// system has no locks (some network file systems), runs cannot take turns:
// the run says so at once rather than wait, or go on without one.
TEST_F(Prefix, TurnIsWaitedForAMinuteAndNotWhereNoLockCanBeHad) {
  WriteFile(File(), kSmallUserReg);
  {
    const korvane::Fd other_run(open(File().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(other_run.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LoadOnTestClock(dir),
              "The Wine prefix '" + dir.string() + "' is held by another registration run after 60 s");
  }
  const FailingLocks no_locks(ENOLCK);
  EXPECT_EQ(LoadOnTestClock(dir),
            "Cannot lock the Wine prefix '" + dir.string() + "': " + std::strerror(ENOLCK) + " after 0 s");
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
}

}  // namespace
}  // namespace wine_prefix
