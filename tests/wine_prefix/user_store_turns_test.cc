// Runs on one prefix take turns: a run waits while another holds the
// prefix, for a minute at most, and never where no lock can be had.
#include "wine_prefix/user_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "handle/fd.h"
#include "hive/key_path.h"
#include "hive/mount.h"
#include "in_child.h"
#include "registry/registry.h"
#include "registry_failure.h"
#include "test_files.h"
#include "user_reg/reader.h"
#include "wine_prefix/lock_waits.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/processes.h"

namespace wine_prefix {

using hive::Hive;
using hive::Mount;

namespace {

namespace fs = std::filesystem;

using korvane::testing::Become;
using korvane::testing::ExitStatus;
using korvane::testing::FailingLocks;
using korvane::testing::Handshake;
using korvane::testing::InChild;
using korvane::testing::kSmallUserReg;
using korvane::testing::LockWaits;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::Spawn;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

// Two runs on one prefix never interleave: a run that finds the prefix
// held waits for the holder's save, and then sees its change. The holder
// keeps its turn after a save of its own too: the new file is locked before
// it takes user.reg's place, and where the prefix folder cannot be opened
// that lock is the only one; a run let in after the first save would miss
// the second.
TEST_F(Prefix, RunsOnOnePrefixTakeTurns) {
  struct Case {
    const char* what;
    bool saves_first;
    mode_t folder_mode;
  };
  const Case cases[] = {
      {"holder that has loaded", false, 0700},
      {"holder that has saved once, in a folder that cannot be opened", true, 0311},
  };
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();  // root stands in as nobody
  const auto as_owner = [&] { return geteuid() != 0 || Become(owner); };
  for (const Case& c : cases) {
    WriteFile(File(), kSmallUserReg);
    ASSERT_EQ(chown(File().c_str(), owner, owner), 0);
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);
    Handshake loaded;
    Handshake go_on;
    const pid_t first = Spawn([&] {
      if (!as_owner()) return 3;
      Hive tree;
      const Mount mount(tree);
      UserStore store(dir.string(), tree);
      store.Load();
      korvane::TRegistry reg;
      if (c.saves_first && (!reg.OpenKey("\\Software\\First\\", true) || !store.Save())) return 2;
      loaded.Send();
      go_on.Await();
      WriteEntry();
      return store.Save() ? 0 : 1;
    });
    ASSERT_TRUE(loaded.Await()) << c.what;
    LockWaits waits;
    const pid_t second = Spawn([&] {
      waits.ReportFromThisProcess();
      if (!as_owner()) return 3;
      Hive tree;
      UserStore store(dir.string(), tree);
      store.Load();
      return Lookup(tree.root, "Software\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10000") ? 0 : 1;
    });
    waits.StartCounting();
    EXPECT_EQ(waits.AwaitWaiting(1), 1) << c.what << ": the second run did not wait";
    go_on.Send();
    EXPECT_EQ(ExitStatus(second), 0) << c.what << ": the second run missed the first run's change";
    EXPECT_EQ(ExitStatus(first), 0) << c.what;
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  }
}

// The prefix's owner can write a folder of mode 0311 but not open it; runs
// there must still take turns.
TEST_F(Prefix, RunsTakeTurnsInAFolderThatCannotBeOpened) {
  WriteFile(File(), kSmallUserReg);
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();  // root stands in as nobody
  ASSERT_EQ(chown(File().c_str(), owner, owner), 0);
  ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0311), 0);
  // Each run locks user.reg itself, and a save puts a new file in its
  // place: the others, waiting on the lock of the file the first run
  // loaded, must each notice that it is no longer user.reg.
  const auto run = [&](int i, const std::function<void()>& before_change) {
    if (geteuid() == 0 && !Become(owner)) return 3;
    Hive tree;
    const Mount mount(tree);
    UserStore store(dir.string(), tree);
    store.Load();
    before_change();
    korvane::TRegistry reg;
    if (!reg.OpenKey("\\Software\\Turns\\Run" + std::to_string(i) + "\\", true)) return 2;
    return store.Save() ? 0 : 4;
  };
  constexpr int kRuns = 10;
  Handshake loaded;
  Handshake go_on;
  std::vector<pid_t> runs = {Spawn([&] {
    return run(0, [&] {
      loaded.Send();
      go_on.Await();
    });
  })};
  ASSERT_TRUE(loaded.Await());
  LockWaits waits;
  for (int i = 1; i < kRuns; ++i) {
    runs.push_back(Spawn([&] {
      waits.ReportFromThisProcess();
      return run(i, [] {});
    }));
  }
  waits.StartCounting();
  EXPECT_EQ(waits.AwaitWaiting(kRuns - 1), kRuns - 1) << "not every other run waited for the first";
  go_on.Send();
  for (pid_t child : runs) EXPECT_EQ(ExitStatus(child), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  Hive tree;
  user_reg::ParseUserReg(ReadFile(File()), tree);
  for (int i = 0; i < kRuns; ++i)
    EXPECT_NE(Lookup(tree.root, "Software\\Turns\\Run" + std::to_string(i)), nullptr) << "run " << i;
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
