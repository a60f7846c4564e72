#include "registry/posix/wineserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "registry/posix/prefix_fixture.h"
#include "registry/posix/user_store.h"
#include "test_files.h"

namespace hive {
namespace {

namespace fs = std::filesystem;

using korvane::testing::kSmallUserReg;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::WriteFile;

// A child process that holds a lock on `path` for as long as this object
// lives, the way a running wineserver holds its lock file.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      fcntl(fd, F_SETLK, &lock);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    char byte;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    close(ready[1]);
  }
  ~HeldLock() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // The holding process; not above 0 when it could not be started.
  pid_t Holder() const { return child_; }

 private:
  pid_t child_ = -1;
};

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

}  // namespace
}  // namespace hive
