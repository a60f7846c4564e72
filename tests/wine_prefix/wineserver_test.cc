#include "wine_prefix/wineserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "in_child.h"
#include "test_files.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/user_store.h"

namespace wine_prefix {

using hive::Hive;

namespace {

namespace fs = std::filesystem;

using korvane::testing::Become;
using korvane::testing::InChild;
using korvane::testing::kSmallUserReg;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::WriteFile;

// A child process that does `setup` and then lingers for as long as this
// object lives.
class Lingering {
 public:
  explicit Lingering(const std::function<bool()>& setup) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      (void)!write(ready[1], setup() ? "y" : "n", 1);
      pause();
      _exit(0);
    }
    char byte = 'n';
    if (child_ > 0 && (read(ready[0], &byte, 1) != 1 || byte != 'y')) Stop();
    close(ready[0]);
    close(ready[1]);
  }
  ~Lingering() { Stop(); }
  Lingering(const Lingering&) = delete;
  Lingering& operator=(const Lingering&) = delete;
  // The lingering process; not above 0 when it could not be started or set
  // up.
  pid_t Pid() const { return child_; }

 private:
  void Stop() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  pid_t child_ = -1;
};

// A process that holds a lock on `path`, the way a running wineserver holds
// its lock file.
class HeldLock : public Lingering {
 public:
  explicit HeldLock(const fs::path& path)
      : Lingering([path] {
          const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
          struct flock lock {};
          lock.l_type = F_WRLCK;
          lock.l_whence = SEEK_SET;
          return fcntl(fd, F_SETLK, &lock) == 0;
        }) {}
  pid_t Holder() const { return Pid(); }
};

// From here on, this process's lock tests fail as on a file system that
// keeps no locks (an NFS /tmp without its lock service): for a child, since
// it cannot be undone. False where the kernel filters no calls.
bool FailLockTests() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_GETLK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(Prefix, RunningWineserverIsDetectedInBothPlaces) {
  WriteFile(File(), kSmallUserReg);
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  const std::string server = ServerFolder();
  const std::string debian_name = "wine-debian";
  WriteFile(dir / "wineserver", debian_name + "\n");
  const fs::path places[] = {dir / "tmp" / (".wine-" + std::to_string(getuid())) / server,
                             dir / "tmp" / debian_name / server};
  for (const fs::path& place : places) {
    fs::create_directories(place);
    EXPECT_FALSE(WineserverRunning(dir.string(), lookup)) << "lock file without a holder";
    {
      const HeldLock lock(place / "lock");
      ASSERT_GT(lock.Holder(), 0);
      EXPECT_TRUE(WineserverRunning(dir.string(), lookup)) << place;
      Hive tree;
      UserStore store(dir.string(), tree, lookup);
      const std::string message = FailureOf([&] { store.Load(); });
      EXPECT_NE(message.find("'" + dir.string() + "'"), std::string::npos) << message;
      EXPECT_NE(message.find("wineserver -k"), std::string::npos) << message;
    }
    fs::remove_all(place);
  }
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
}

// A user.reg that is a link into another prefix is that prefix's registry
// too, which its running server holds.
TEST_F(Prefix, ServerOfThePrefixALinkLeadsIntoIsFound) {
  const fs::path other = dir / "other";
  fs::create_directory(other);
  WriteFile(other / "user.reg", kSmallUserReg);
  fs::create_symlink(other / "user.reg", File());
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  const fs::path place = dir / "tmp" / (".wine-" + std::to_string(getuid())) / ServerFolder(other);
  fs::create_directories(place);
  const HeldLock lock(place / "lock");
  ASSERT_GT(lock.Holder(), 0);
  Hive tree;
  UserStore store(dir.string(), tree, lookup);
  EXPECT_EQ(FailureOf([&] { store.Load(); }),
            "The Wine prefix '" + other.string() +
                "' is in use by a running wineserver; close its programs or run 'wineserver -k' first");
}

// Root registering into another user's prefix: upstream Wine's server runs
// as the prefix's owner and keeps its folder under that owner's uid.
TEST_F(Prefix, ServerOfThePrefixOwnerIsFoundWhenAnotherUserRuns) {
  WriteFile(File(), kSmallUserReg);
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  const ServerLookup other_runner{(dir / "tmp").string(), info.st_uid + 1};
  const fs::path place = dir / "tmp" / (".wine-" + std::to_string(info.st_uid)) / ServerFolder();
  fs::create_directories(place);
  const HeldLock lock(place / "lock");
  ASSERT_GT(lock.Holder(), 0);
  EXPECT_TRUE(WineserverRunning(dir.string(), other_runner));
  Hive tree;
  UserStore store(dir.string(), tree, other_runner);
  EXPECT_NE(FailureOf([&] { store.Load(); }).find("wineserver -k"), std::string::npos);
}

TEST_F(Prefix, PlantedServerNameCannotLeaveTmp) {
  WriteFile(File(), kSmallUserReg);
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  fs::create_directories(dir / "tmp");
  const std::string server = ServerFolder();
  fs::create_directories(dir / server);
  const HeldLock lock(dir / server / "lock");
  // Both would lead from the test's tmp folder to the prefix, which holds a
  // held lock file.
  for (const char* planted : {"..", "../tmp/.."}) {
    WriteFile(dir / "wineserver", std::string(planted) + "\n");
    EXPECT_FALSE(WineserverRunning(dir.string(), lookup)) << planted;
  }
}


// A name longer than any folder's is none: the server is looked for
// elsewhere, rather than the run refused for a lock file that cannot be read.
TEST_F(Prefix, ServerNameLongerThanAFolderNameIsNone) {
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  const std::string longest(NAME_MAX, 'w');
  fs::create_directories(dir / "tmp" / longest / ServerFolder());
  const HeldLock lock(dir / "tmp" / longest / ServerFolder() / "lock");
  ASSERT_GT(lock.Holder(), 0);
  for (const std::string& name : {longest, longest + "w"}) {
    WriteFile(dir / "wineserver", name + "\n");
    bool running = false;
    EXPECT_EQ(FailureOf([&] { running = WineserverRunning(dir.string(), lookup); }), "<no failure>") << name.size();
    EXPECT_EQ(running, name == longest) << name.size();
  }
}

// A lock file that cannot be tested may be a running server's.
TEST_F(Prefix, LockFileThatCannotBeTestedRefusesTheRun) {
  const fs::path lock = dir / "tmp" / (".wine-" + std::to_string(getuid())) / ServerFolder() / "lock";
  fs::create_directories(lock.parent_path());
  WriteFile(lock, "");
  const std::string failure = InChild([&] {
    if (!FailLockTests()) return std::string("<no filter>");
    return FailureOf([&] { WineserverRunning(dir.string(), {(dir / "tmp").string(), getuid()}); });
  });
  if (failure == "<no filter>") GTEST_SKIP() << "no system call filters here";
  EXPECT_EQ(failure, "Cannot tell whether a wineserver of the Wine prefix '" + dir.string() + "' is running: its lock file '" +
                         lock.string() + "' cannot be tested: No locks available");
}

}  // namespace
}  // namespace wine_prefix

namespace wine_prefix {
namespace {

const std::string kInUse = "' is in use by a running wineserver; close its programs or run 'wineserver -k' first";

// A server whose /tmp is not the runner's (a sandbox's, a chroot's) leaves
// no lock file in sight, but runs as the prefix's owner, at work in its
// server folder; or in the prefix while it loads or saves the registry,
// holding the server folder open. A process that is merely in the prefix (a
// shell) is none.
TEST_F(Prefix, WineserverWithATmpOfItsOwnIsFoundAmongTheProcesses) {
  WriteFile(File(), kSmallUserReg);
  const ServerLookup lookup{(dir / "tmp").string(), getuid()};
  const fs::path elsewhere = dir / "sandbox-tmp" / (".wine-" + std::to_string(getuid())) / ServerFolder();
  const auto made = [&] {
    std::error_code ignored;
    fs::create_directories(elsewhere, ignored);
    return fs::is_directory(elsewhere);
  };
  struct Case {
    const char* what;
    std::function<bool()> setup;
    bool server;
  };
  const Case cases[] = {
      {"at work in its server folder", [&] { return made() && chdir(elsewhere.c_str()) == 0; }, true},
      {"at work in its server folder, since removed",
       [&] { return made() && chdir(elsewhere.c_str()) == 0 && rmdir(elsewhere.c_str()) == 0; }, true},
      {"in the prefix, its server folder open",
       [&] { return made() && open(elsewhere.c_str(), O_RDONLY | O_DIRECTORY) >= 0 && chdir(dir.c_str()) == 0; },
       true},
      {"in the prefix alone", [&] { return chdir(dir.c_str()) == 0; }, false},
  };
  for (const Case& c : cases) {
    const Lingering process(c.setup);
    ASSERT_GT(process.Pid(), 0) << c.what;
    Hive tree;
    UserStore store(dir.string(), tree, lookup);
    EXPECT_EQ(FailureOf([&] { store.Load(); }), c.server ? "The Wine prefix '" + dir.string() + kInUse : "<no failure>")
        << c.what;
  }
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
}

// Only the prefix's owner runs its server: a process of another user at
// work in a folder of the server's name is none, whoever it may be.
TEST_F(Prefix, OnlyAProcessOfThePrefixOwnerIsItsServer) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a process of another user, which takes root";
  constexpr uid_t kOther = 65533;
  const uid_t owner = geteuid();  // the prefix's
  const fs::path folder = dir / "sandbox-tmp" / ServerFolder();
  fs::create_directories(folder);
  for (const uid_t user : {kOther, owner}) {
    const Lingering process([&] { return chdir(folder.c_str()) == 0 && (user == owner || Become(user)); });
    ASSERT_GT(process.Pid(), 0) << user;
    EXPECT_EQ(WineserverRunning(dir.string(), {(dir / "tmp").string(), owner}), user == owner) << user;
  }
}

// Where the processes cannot be listed (no /proc, or another system's),
// it cannot be told that no server runs.
TEST_F(Prefix, WithoutAListOfProcessesTheRunIsRefused) {
  WriteFile(File(), kSmallUserReg);
  const fs::path proc = dir / "proc";
  const ServerLookup lookup{(dir / "tmp").string(), getuid(), proc.string()};
  for (const bool folder : {false, true}) {
    if (folder) fs::create_directory(proc);  // where nothing is mounted
    Hive tree;
    UserStore store(dir.string(), tree, lookup);
    EXPECT_EQ(FailureOf([&] { store.Load(); }),
              "Cannot tell whether a wineserver of the Wine prefix '" + dir.string() +
                  "' is running: the processes cannot be listed in '" + proc.string() + "': No such file or directory")
        << (folder ? "an empty folder" : "no folder");
  }
}

// Run by someone who is neither the prefix's owner nor root, the run cannot
// always look: at a process of the owner's named as Wine's server, at a lock
// file in the owner's server folder, at processes that /proc hides. It is
// refused then, rather than taken for one without a server; a process of
// the owner's that cannot be a server is no reason to refuse.
TEST_F(Prefix, WhereAServerCannotBeLookedForTheRunIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "makes files and processes of other users, which takes root";
  constexpr uid_t kOwner = 65534;
  constexpr uid_t kOther = 65533;
  WriteFile(File(), kSmallUserReg);
  ASSERT_EQ(chown(dir.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  const std::string cannot_tell = "Cannot tell whether a wineserver of the Wine prefix '" + dir.string() + "' is running: ";
  const std::string advice = "; run as the prefix's owner or as root";
  const auto refusal = [&](const ServerLookup& lookup) {
    Hive tree;
    UserStore store(dir.string(), tree, lookup);
    return FailureOf([&] { store.Load(); });
  };
  const auto refusal_as_other = [&](const std::string& proc) {
    return InChild([&] { return Become(kOther) ? refusal({(dir / "tmp").string(), kOther, proc}) : "<not run>"; });
  };

  for (const char* name : {"wineserver", "wineserver64", "editor"}) {
    const Lingering owners([name] {
      return Become(kOwner) && prctl(PR_SET_DUMPABLE, 1) == 0 && prctl(PR_SET_NAME, name) == 0 && chdir("/") == 0;
    });
    ASSERT_GT(owners.Pid(), 0);
    const bool may_be_server = std::string(name) != "editor";
    EXPECT_EQ(refusal_as_other("/proc"),
              may_be_server ? cannot_tell + "process " + std::to_string(owners.Pid()) +
                                  " of its owner (uid 65534) cannot be looked at: Permission denied" + advice
                            : "<no failure>")
        << name;
  }

  const fs::path owners_tmp = dir / "tmp" / ".wine-65534";
  fs::create_directories(owners_tmp / ServerFolder());
  WriteFile(owners_tmp / ServerFolder() / "lock", "");
  ASSERT_EQ(chown(owners_tmp.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(chmod(owners_tmp.c_str(), 0700), 0);
  EXPECT_EQ(refusal_as_other("/proc"), cannot_tell + "its lock file '" + (owners_tmp / ServerFolder() / "lock").string() +
                                           "' cannot be read: Permission denied" + advice);
  fs::remove_all(dir / "tmp");

  // A /proc of its own, in namespaces of its own: mounting it must not
  // change the system's on any kernel.
  const fs::path proc = dir / "proc";
  fs::create_directory(proc);
  const std::string hidden = InChild([&] {
    if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("<no namespaces>");
    return InChild([&] {
      if (mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0)
        return std::string("<no /proc mounted>");
      return Become(kOther) ? refusal({(dir / "tmp").string(), kOther, proc.string()}) : "<not run>";
    });
  });
  if (hidden == "<no namespaces>") GTEST_SKIP() << "no mount and process namespaces here";
  EXPECT_EQ(hidden.rfind(cannot_tell + "the processes of its owner (uid 65534) may be hidden ('" + proc.string() +
                             "' is mounted with hidepid=",
                         0),
            0u)
      << hidden;
  EXPECT_EQ(ReadFile(File()), kSmallUserReg);
}

}  // namespace
}  // namespace wine_prefix
