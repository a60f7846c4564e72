// The links a run follows to user.reg, run by root and by the user who made
// them, each in a child that has become that user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "hive/mount.h"
#include "in_child.h"
#include "registry_failure.h"
#include "test_files.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/user_store.h"

namespace wine_prefix {
namespace {

namespace fs = std::filesystem;

using korvane::testing::Become;
using korvane::testing::InChild;
using korvane::testing::kSmallUserReg;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::RegistryFailureOf;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

constexpr uid_t kAnn = 1001;
constexpr uid_t kBob = 1002;
constexpr uid_t kCarol = 1003;

// A folder, a file or a link of `owner`'s.
void Own(const fs::path& path, uid_t owner) { ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path; }

void Folder(const fs::path& path, uid_t owner) {
  fs::create_directories(path);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  Own(path, owner);
}

void UserReg(const fs::path& path, uid_t owner) {
  WriteFile(path, kSmallUserReg);
  Own(path, owner);
}

void Link(const fs::path& target, const fs::path& link, uid_t owner) {
  fs::create_symlink(target, link);
  Own(link, owner);
}

// The registration run on `prefix` as `runner`: what it raised, or
// "<no failure>".
std::string RunAs(uid_t runner, const fs::path& prefix) {
  return InChild([&] {
    if (runner != 0 && !Become(runner)) return std::string("<not run as ") + std::to_string(runner) + ">";
    return RegistryFailureOf([&] {
      hive::Hive tree;
      const hive::Mount mount(tree);
      UserStore store(prefix.string(), tree);
      store.Load();
      WriteEntry();
      store.Save();
    });
  });
}

// Ann made links in her prefix; Bob's prefix lies beside it, and a folder
// Carol lets everyone write. Root follows a link of Ann's only to a file of
// Ann's, and one of its own anywhere; Ann follows her own anywhere, with her
// own rights, and root's. A refused link leaves every file as it was.
TEST_F(Prefix, LinkOfAnotherUserIsFollowedOnlyToThatUsersOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "makes files of other users and runs as them, which takes root";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const fs::path ann = dir / "ann";
  const fs::path bob = dir / "bob";
  const fs::path disk = dir / "disk";
  const fs::path shared = dir / "shared";
  const auto refusal = [&](const fs::path& link, const fs::path& target) {
    return "Not following the link '" + link.string() + "' of uid 1001 to '" + target.string() +
           "' of uid 1002; run this as the link's owner";
  };
  struct Case {
    const char* what;
    uid_t runner;
    std::function<void()> plant;
    fs::path prefix;
    std::string failure;
    fs::path saved;  // the file that gets the entry, when the run does
  };
  const Case cases[] = {
      {"root, Ann's user.reg a link to Bob's", 0, [&] { Link(bob / "user.reg", ann / "user.reg", kAnn); }, ann,
       refusal(ann / "user.reg", bob / "user.reg"), {}},
      {"root, Ann's prefix a link to Bob's", 0, [&] { Link(bob, dir / "ann-link", kAnn); }, dir / "ann-link",
       refusal(dir / "ann-link", bob), {}},
      {"root, Ann's link to her own link to Bob's file", 0,
       [&] {
         Link("middle.reg", ann / "user.reg", kAnn);
         Link(bob / "user.reg", ann / "middle.reg", kAnn);
       },
       ann, refusal(ann / "middle.reg", bob / "user.reg"), {}},
      {"root, Ann's link to her file on another disk", 0, [&] { Link(disk / "real.reg", ann / "user.reg", kAnn); },
       ann, "<no failure>", disk / "real.reg"},
      {"root, its own link to Bob's file", 0, [&] { Link(bob / "user.reg", ann / "user.reg", 0); }, ann,
       "<no failure>", bob / "user.reg"},
      {"Ann, her link to her file on another disk", kAnn,
       [&] { Link("../disk/real.reg", ann / "user.reg", kAnn); }, ann, "<no failure>", disk / "real.reg"},
      {"Ann, root's link to her file on another disk", kAnn, [&] { Link(disk / "real.reg", ann / "user.reg", 0); },
       ann, "<no failure>", disk / "real.reg"},
      {"Ann, her link to a folder of Carol's that she may write", kAnn, [&] { Link(shared, dir / "ann-link", kAnn); },
       dir / "ann-link", "<no failure>", shared / "user.reg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {ann, bob, disk, shared, dir / "ann-link"}) fs::remove_all(folder);
    Folder(ann, kAnn);
    Folder(disk, kAnn);
    Folder(bob, kBob);
    Folder(shared, kCarol);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    UserReg(disk / "real.reg", kAnn);
    UserReg(bob / "user.reg", kBob);
    UserReg(shared / "user.reg", kAnn);
    c.plant();
    EXPECT_EQ(RunAs(c.runner, c.prefix), c.failure);
    for (const fs::path& file : {disk / "real.reg", bob / "user.reg", shared / "user.reg"}) {
      struct stat info {};
      ASSERT_EQ(lstat(file.c_str(), &info), 0) << file;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
      EXPECT_EQ(info.st_uid, file == bob / "user.reg" ? kBob : kAnn) << file;
      EXPECT_EQ(ReadFile(file).find("Korvane 5.0") != std::string::npos, file == c.saved) << file;
    }
  }
}

}  // namespace
}  // namespace wine_prefix
