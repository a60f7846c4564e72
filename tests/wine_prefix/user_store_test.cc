#include "wine_prefix/prefix_path.h"
#include "wine_prefix/user_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "failure/failure.h"
#include "hive/mount.h"
#include "in_child.h"
#include "registry/registry.h"
#include "test_files.h"
#include "wine_prefix/prefix_fixture.h"

namespace wine_prefix {

using hive::Hive;
using hive::Mount;

namespace {

namespace fs = std::filesystem;

using korvane::testing::Become;
using korvane::testing::InChild;
using korvane::testing::kSmallUserReg;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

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
