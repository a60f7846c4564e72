#include "wine_prefix/prefix_path.h"
#include "wine_prefix/user_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <sstream>

#include "app/platform.h"
#include "failure/failure.h"
#include "hive/key_path.h"
#include "hive/mount.h"
#include "in_child.h"
#include "registry/registry.h"
#include "test_files.h"
#include "toollist/run.h"
#include "toollist/settings.h"
#include "user_reg/reader.h"
#include "wine_prefix/lock_waits.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/rename_gate.h"

namespace wine_prefix {

using hive::Mount;

using hive::Hive;

namespace {

namespace fs = std::filesystem;

using korvane::testing::Become;
using korvane::testing::InChild;
using korvane::testing::kSmallUserReg;
using korvane::testing::LockWaits;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::RenameGate;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

// Runs `body` in a child process that ends with the status it returns, or
// with 1 when it throws.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  int status = 1;
  try {
    status = body();
  } catch (...) {
  }
  _exit(status);
}

// The exit status of `child`, or -1 when a signal ended it.
int ExitStatus(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One process tells another that it may go on.
class Handshake {
 public:
  Handshake() {
    int fds[2] = {-1, -1};
    if (pipe(fds) == 0) {
      read_.Reset(fds[0]);
      write_.Reset(fds[1]);
    }
  }
  void Send() { (void)!write(write_.Get(), "x", 1); }
  // False when every process that could send has ended without sending.
  bool Await() {
    char byte;
    ssize_t got;
    while ((got = read(read_.Get(), &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
  }

 private:
  korvane::Fd read_{-1};
  korvane::Fd write_{-1};
};

TEST_F(Prefix, NoPrefixOrNoFileIsAnEmptyRegistryAndCreatesNothing) {
  for (const fs::path& prefix : {dir / "missing", dir}) {
    Hive tree;
    const Mount mount(tree);
    UserStore store(prefix.string(), tree);
    store.Load();
    korvane::TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\Software\\"));
    store.Save();
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Prefix, UnchangedRegistryIsNotRewritten) {
  WriteFile(File(), kSmallUserReg);
  const auto before = fs::last_write_time(File());
  const auto mode_before = fs::status(File()).permissions();
  Run([] {
    korvane::TRegistry reg;
    EXPECT_TRUE(reg.KeyExists("\\Software\\Wine\\"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10000\\"));
  });
  EXPECT_EQ(fs::last_write_time(File()), before);
  EXPECT_EQ(fs::status(File()).permissions(), mode_before);
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
}

TEST_F(Prefix, ChangeIsSavedKeepingModeAndOtherSections) {
  WriteFile(File(), kSmallUserReg);
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Run(WriteEntry);
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("[Software\\\\Wine] 1700000000\n#time=1da1b2c3d4e5f60\n\"Version\"=\"win10\"\n"),
            std::string::npos);
  EXPECT_NE(saved.find("\"Title\"=\"Korvane 5.0\""), std::string::npos);
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing but user.reg is left in the prefix.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // And it loads again with the change in it.
  Run([] {
    korvane::TRegistry reg;
    EXPECT_TRUE(reg.KeyExists("\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10000\\"));
  });
}

// Arguments arrive as UTF-8; Wine must show the same characters.
TEST_F(Prefix, TextIsSavedAsTheCharactersItsBytesStandFor) {
  WriteFile(File(), kSmallUserReg);
  Run([] {
    korvane::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Wine\\", false));
    reg.WriteString("Location", "C:\\Pr\xc3\xb6gramme\\\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_THROW(reg.WriteString("Bad", "\xff\xfe"), korvane::ERegistryException);
  });
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("\"Location\"=\"C:\\\\Pr\\xf6gramme\\\\\\x65e5\\x672c\"\n"), std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("\"Bad\""), std::string::npos);
}

TEST_F(Prefix, MalformedFileIsAnErrorNamingFileAndLineAndLeavesItAlone) {
  const std::string bad = "WINE REGISTRY Version 2\n#arch=win16\n" + kSmallUserReg.substr(24);
  WriteFile(File(), bad);
  Hive tree;
  UserStore store(dir.string(), tree);
  const std::string message = FailureOf([&] { store.Load(); });
  EXPECT_EQ(message.rfind("Malformed registry file '" + File().string() + "', line 2: ", 0), 0u) << message;
  store.Save();
  EXPECT_EQ(ReadFile(File()), bad);
}

// A line that Wine skips stays as it is in a section the run leaves alone.
// Where the run has to read or change that section, it fails naming file
// and line, and nothing is saved, not even what it changed before.
TEST_F(Prefix, LineWineSkipsIsKeptUnlessTheRunReachesItsSection) {
  const std::string bad = kSmallUserReg + "junk\n[Software\\\\Broken 1700000000\n\"v\"=\"w\"\n";
  WriteFile(File(), bad);
  Run(WriteEntry);
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("\"Title\"=\"Korvane 5.0\""), std::string::npos);
  EXPECT_NE(saved.find(bad.substr(kSmallUserReg.size() - 60)), std::string::npos) << saved;

  WriteFile(File(), bad);
  Hive tree;
  const Mount mount(tree);
  UserStore store(dir.string(), tree);
  store.Load();
  WriteEntry();
  const std::string message = FailureOf([] {
    korvane::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Wine\\", false));
    reg.WriteString("Other", "x");
  });
  EXPECT_EQ(message.rfind("Malformed registry file '" + File().string() + "', line 12: unrecognized line", 0), 0u)
      << message;
  store.Save();
  EXPECT_EQ(ReadFile(File()), bad);
}

TEST_F(Prefix, UnreadableFileIsAnError) {
  fs::create_directory(File());  // a folder where the file should be
  Hive tree;
  UserStore store(dir.string(), tree);
  EXPECT_EQ(FailureOf([&] { store.Load(); }).rfind("Cannot read '" + File().string() + "'", 0), 0u);
}

// A Windows program of the prefix starts its wineserver while the new file
// is being written. The server may have loaded the old file and would write
// it back when it ends: the save must not pass for a success, whether the
// server is still up or already gone again once the file is in place. Where
// another program replaced the file meanwhile too, that file stays, and
// nothing of the run's is written.
TEST_F(Prefix, WineserverThatComesUpDuringTheSaveFailsTheRun) {
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  const fs::path place = dir / "tmp" / (".wine-" + std::to_string(getuid())) / ServerFolder();
  const std::string theirs = kSmallUserReg + "\n[Software\\\\Theirs] 1700000000\n\"Made\"=\"elsewhere\"\n";
  const std::string started = "A wineserver of the Wine prefix '" + dir.string() + "' started while '" +
                              File().string() + "' was being saved";
  const std::string again = "; close the prefix's programs (or run 'wineserver -k') and run this again";
  struct Case {
    const char* what;
    bool still_up;
    bool replaced;
    std::string failure;
  };
  const Case cases[] = {
      {"still up", true, false, started + " and may write back the registry as it was" + again},
      {"gone again", false, false, started + " and may write back the registry as it was" + again},
      {"gone again, the file replaced meanwhile", false, true,
       started + ", and the file was replaced meanwhile; nothing was written" + again},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), kSmallUserReg);
    fs::create_directories(place);
    // As an earlier server of the prefix left it, long ago.
    const timespec long_ago[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, place.c_str(), long_ago, 0), 0);
    RenameGate gate;
    const pid_t server = Spawn([&] {
      if (!gate.AwaitSave()) return 1;
      {
        // What a starting wineserver does: take its lock, bind its socket.
        korvane::Fd lock(open((place / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        if (fcntl(lock.Get(), F_SETLK, &hold) != 0) return 2;
        WriteFile(place / "socket", "");
        if (c.replaced) {
          WriteFile(File().string() + ".new", theirs);
          fs::rename(File().string() + ".new", File());
        }
        if (c.still_up) {
          gate.LetThrough();
          pause();
        }
        fs::remove(place / "socket");
      }
      gate.LetThrough();
      return 0;
    });
    Hive tree;
    const Mount mount(tree);
    UserStore store(dir.string(), tree, lookup);
    store.Load();
    WriteEntry();
    gate.Arm();
    EXPECT_EQ(FailureOf([&] { store.Save(); }), c.failure);
    if (c.replaced) {
      EXPECT_EQ(ReadFile(File()), theirs);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "a file is left";
    } else {
      // The file is in place, whole; a save after it has nothing left to
      // write.
      const std::string saved = ReadFile(File());
      EXPECT_NE(saved.find("\"Title\"=\"Korvane 5.0\""), std::string::npos);
      EXPECT_TRUE(store.Save());
      EXPECT_EQ(ReadFile(File()), saved);
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir / "tmp");
  }
}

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

// Writing past RLIMIT_FSIZE raises SIGXFSZ; this ends the writer there as
// kill -9 would.
void KillSelf(int) { kill(getpid(), SIGKILL); }

// Whenever a save is cut short, user.reg is the old file or the new one,
// whole. Each round saves once in full and then dies at a different byte
// of its next save.
TEST_F(Prefix, KillDuringSaveLeavesAWholeFile) {
  std::string big = kSmallUserReg;
  constexpr int kKeys = 300;
  for (int i = 0; i < kKeys; ++i)
    big += "\n[Software\\\\Bulk\\\\K" + std::to_string(i) + "] 1700000000\n#time=1da1b2c3d4e5f60\n\"V\"=\"" +
           std::string(200, 'x') + "\"\n";
  WriteFile(File(), big);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    const std::string saved = "saved " + std::to_string(round);
    const std::string cut_short = "cut short " + std::to_string(round);
    const rlim_t cut = big.size() * round / kRounds + round;
    const pid_t saver = Spawn([&] {
      Hive tree;
      const Mount mount(tree);
      UserStore store(dir.string(), tree);
      store.Load();
      korvane::TRegistry reg;
      if (!reg.OpenKey("\\Software\\Bulk\\K" + std::to_string(round * kKeys / kRounds) + "\\", false)) return 2;
      for (const std::string& value : {saved, cut_short}) {
        reg.WriteString("V", value);
        if (value == cut_short) {
          signal(SIGXFSZ, KillSelf);
          const rlimit limit{cut, cut};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!store.Save()) return 3;
      }
      return 0;
    });
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the save was not cut short: " << status;
    const std::string text = ReadFile(File());
    Hive tree;
    ASSERT_NO_THROW(user_reg::ParseUserReg(text, tree)) << "round " << round;
    EXPECT_NE(Lookup(tree.root, "Software\\Bulk\\K" + std::to_string(kKeys - 1)), nullptr) << "round " << round;
    EXPECT_NE(text.find("\"V\"=\"" + saved + "\""), std::string::npos) << "round " << round;
    EXPECT_EQ(text.find(cut_short), std::string::npos) << "round " << round;
    // What a killed save leaves is plainly ours.
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path() != File()) {
        EXPECT_EQ(entry.path().filename(), "user.reg.korvane-register-tmp") << "round " << round;
      }
    }
  }
}

// Also by a run that has nothing to save: a killed run's leftover is as
// large as the file.
TEST_F(Prefix, StaleTemporaryFileIsRemovedByTheNextRun) {
  for (const bool changes : {true, false}) {
    WriteFile(File(), kSmallUserReg);
    WriteFile(dir / "user.reg.korvane-register-tmp", std::string(100000, 'x'));
    Run(changes ? WriteEntry : [] {});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << changes;
    EXPECT_EQ(ReadFile(File()).find("Korvane 5.0") != std::string::npos, changes);
  }
}

// Wine goes on reading the file a linked user.reg leads to: the save has to
// land there and leave the links alone.
TEST_F(Prefix, LinkedUserRegIsSavedIntoItsFinalTarget) {
  fs::create_directories(dir / "elsewhere");
  const fs::path target = dir / "elsewhere" / "real.reg";
  WriteFile(target, kSmallUserReg);
  fs::create_symlink("elsewhere/real.reg", dir / "middle.reg");
  fs::create_symlink("middle.reg", File());
  Run(WriteEntry);
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(fs::read_symlink(File()), "middle.reg");
  EXPECT_EQ(fs::read_symlink(dir / "middle.reg"), "elsewhere/real.reg");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_NE(ReadFile(target).find("Korvane 5.0"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1);
}

// AddressSanitizer keeps terabytes of address space reserved: a limit on
// it would stop the sanitizer itself, which caps allocations on its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

// Runs `action` in a child that is stopped after a few seconds; reading a
// FIFO or a device instead of a file would otherwise block or grow for ever.
std::string FailureWithin(const std::function<std::string()>& action) {
  return InChild(action, [] {
    alarm(10);
    const rlimit memory{1u << 30, 1u << 30};
    if (kCanLimitAddressSpace) setrlimit(RLIMIT_AS, &memory);
  });
}

TEST_F(Prefix, OnlyRegularFilesAreRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* refused;  // the file the report names
  };
  const Case cases[] = {
      {"FIFO as user.reg", [](const fs::path& d) { mkfifo((d / "user.reg").c_str(), 0600); }, "user.reg"},
      {"user.reg linked to /dev/zero",
       [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "user.reg"); }, "user.reg"},
      {"FIFO as the wineserver file",
       [](const fs::path& d) {
         WriteFile(d / "user.reg", kSmallUserReg);
         mkfifo((d / "wineserver").c_str(), 0600);
       },
       "wineserver"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.plant(dir);
    const std::string message = FailureWithin([&] {
      Hive tree;
      UserStore store(dir.string(), tree);
      return FailureOf([&] { store.Load(); });
    });
    EXPECT_EQ(message, "Cannot read '" + (dir / c.refused).string() + "': not a regular file") << c.name;
  }
}

// The owner of a user.reg whose group she is not in cannot give a new file
// that group: she is told so, and what would do, rather than to run as the
// owner she is.
TEST_F(Prefix, OwnerOutsideTheFilesGroupIsToldWhyNothingWasSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a file of another user's, which takes root";
  constexpr uid_t kOwner = 65534;
  constexpr gid_t kForeignGroup = 2000;
  WriteFile(File(), kSmallUserReg);
  ASSERT_EQ(chown(File().c_str(), kOwner, kForeignGroup), 0);
  ASSERT_EQ(chown(dir.c_str(), kOwner, kOwner), 0);
  const std::string message = FailureWithin([&] {
    if (!Become(kOwner))
      return std::string("<not run as the owner>");
    Hive tree;
    const Mount mount(tree);
    UserStore store(dir.string(), tree);
    store.Load();
    WriteEntry();
    return FailureOf([&] { store.Save(); });
  });
  EXPECT_EQ(message, "Cannot save '" + File().string() +
                         "' with its owner kept (uid 65534, gid 2000): Operation not permitted; the owner is not a "
                         "member of group 2000, which only root can give the file: run as root, or give the file "
                         "one of the owner's groups");
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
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

// Something outside the lock (a wineserver saving, a backup put back)
// changes user.reg while a run holds it loaded: the save must not overwrite
// that change, and a run made again on the new file keeps both.
TEST_F(Prefix, FileChangedSinceLoadIsNotOverwritten) {
  const std::string theirs = std::string(kSmallUserReg) +
                             "\n[Software\\\\Theirs] 1700000000\n#time=1da1b2c3d4e5f60\n\"Made\"=\"by Wine\"\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"replaced by rename",
       [&](const fs::path& file) {
         WriteFile(file.string() + ".new", theirs);
         fs::rename(file.string() + ".new", file);
       }},
      {"rewritten in place", [&](const fs::path& file) { WriteFile(file, theirs); }},
      {"same size, new time",
       [&](const fs::path& file) {
         std::string same = kSmallUserReg;
         same.replace(same.find("win10"), 5, "win11");
         WriteFile(file, same);
       }},
      // As a backup tool puts a file back: only the change time tells,
      // once the clock has moved on from the load.
      {"same size, modification time put back",
       [&](const fs::path& file) {
         struct stat loaded {};
         ASSERT_EQ(stat(file.c_str(), &loaded), 0);
         std::string same = kSmallUserReg;
         same.replace(same.find("win10"), 5, "win11");
         WriteFile(file, same);
         const timespec times[2] = {loaded.st_atim, loaded.st_mtim};
         struct stat now {};
         do {
           ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
           ASSERT_EQ(stat(file.c_str(), &now), 0);
         } while (now.st_ctim.tv_sec == loaded.st_ctim.tv_sec && now.st_ctim.tv_nsec == loaded.st_ctim.tv_nsec);
       }},
  };
  for (const Case& c : cases) {
    WriteFile(File(), kSmallUserReg);
    const std::string changed = [&] {
      Hive tree;
      const Mount mount(tree);
      UserStore store(dir.string(), tree);
      store.Load();
      WriteEntry();
      c.change(File());
      const std::string kept = ReadFile(File());
      EXPECT_FALSE(store.Save()) << c.name;
      EXPECT_EQ(ReadFile(File()), kept) << c.name;
      // Made again on what the file holds now.
      store.Load();
      WriteEntry();
      EXPECT_TRUE(store.Save()) << c.name;
      return kept;
    }();
    const std::string saved = ReadFile(File());
    EXPECT_NE(saved.find("Korvane 5.0"), std::string::npos) << c.name;
    if (changed.find("Theirs") != std::string::npos)
      EXPECT_NE(saved.find("\"Made\"=\"by Wine\""), std::string::npos) << c.name;
    else
      EXPECT_NE(saved.find("win11"), std::string::npos) << c.name;
  }
}

// Another program renames a whole new user.reg over the old one, as Wine, a
// backup tool or a second editor saves, just as the run is about to put its
// own in place: that save stays, and the run is made again on it. Also where
// the file system cannot exchange two names; and where a third save lands
// while the run puts the other one back, which leaves the newest.
TEST_F(Prefix, SaveOfAnotherProgramAtTheReplacementStaysAndTheRunIsMadeAgain) {
  const auto theirs = [](const std::string& made) {
    return std::string(kSmallUserReg) + "\n[Software\\\\Theirs] 1700000000\n#time=1da1b2c3d4e5f60\n\"Made\"=\"" +
           made + "\"\n";
  };
  struct Case {
    const char* what;
    bool exchanges;
    std::vector<std::string> saves;  // by other programs, one at each hold of the gate
  };
  const Case cases[] = {
      {"names exchanged", true, {"elsewhere"}},
      {"a file system without exchange", false, {"elsewhere"}},
      {"names exchanged, a third save while the other is put back", true, {"first", "elsewhere"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), kSmallUserReg);
    RenameGate gate;
    const pid_t run = Spawn([&] {
      gate.Arm(static_cast<int>(c.saves.size()));
      if (!c.exchanges) gate.RefuseExchanges();
      setenv("WINEPREFIX", dir.c_str(), 1);
      char name[] = "korvane-register";
      char* argv[] = {name, nullptr};
      int runs = 0;
      const int status = korvane::RunProgram(1, argv, [&](const korvane::Arguments&) -> korvane::Task {
        return [&] {
          ++runs;
          korvane::RunRegistration(korvane::MakeSettings("C:\\Apps\\Korvane", "5.0", "5"));
        };
      });
      if (status != 0) return 1;
      return runs == 2 ? 0 : 2;
    });
    for (const std::string& made : c.saves) {
      const bool held = gate.AwaitSave();
      EXPECT_TRUE(held) << "no save came to the gate";
      if (held) {
        WriteFile(File().string() + ".new", theirs(made));
        fs::rename(File().string() + ".new", File());
      }
      gate.LetThrough();
    }
    EXPECT_EQ(ExitStatus(run), 0) << "1: the run failed; 2: it was not made again";
    const std::string saved = ReadFile(File());
    EXPECT_NE(saved.find("\"Made\"=\"elsewhere\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Title\"=\"Korvane 5.0\""), std::string::npos) << saved;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file is left";
  }
}

// Sets or unsets an environment variable for the object's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (was_)
      setenv(name_, was_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// As Wine finds it: the home folder is $HOME, or the user database's when
// HOME is unset; one that is not an absolute path is none, and Wine does
// not start there, nor on a WINEPREFIX that is not one. Without a prefix,
// or with such a one, the run fails rather than write somewhere Wine never
// looks.
TEST(DefaultPrefix, IsTheOneWineUses) {
  const passwd* user = getpwuid(getuid());
  if (!user) GTEST_SKIP() << "the user has no entry in the user database";
  const std::string database_home = user->pw_dir;
  ASSERT_NE(database_home.back(), '/');
  struct Case {
    const char* prefix;  // null: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/wine", "/home/ann", "/srv/wine"},
      {"", "/home/ann/", "/home/ann/.wine"},
      {nullptr, nullptr, database_home + "/.wine"},
      {nullptr, "", ""},
      {nullptr, "home/ann", ""},
      {"rel", "/home/ann", "rel"},
  };
  for (const Case& c : cases) {
    const ScopedVariable prefix("WINEPREFIX", c.prefix);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(DefaultPrefix(), c.expected) << (c.prefix ? c.prefix : "(unset)") << ", "
                                           << (c.home ? c.home : "(unset)");
  }
  const std::pair<const char*, std::string> refused[] = {
      {"", "No Wine prefix: WINEPREFIX is not set, and there is no home folder to find .wine in (HOME is not an "
           "absolute path, or the user has no entry in the user database)"},
      {"rel", "Invalid directory 'rel' in WINEPREFIX: not an absolute path"},
  };
  for (const auto& [prefix, message] : refused) {
    Hive tree;
    UserStore store(prefix, tree);
    EXPECT_EQ(korvane::testing::RegistryFailureOf([&] { store.Load(); }), message);
  }
}

}  // namespace
}  // namespace wine_prefix
