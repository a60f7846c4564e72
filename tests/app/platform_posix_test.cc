// The POSIX programs from the outside: the registry session around a run on
// a Wine prefix's user.reg, the arguments they accept, and their status.
#include "app/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "in_child.h"
#include "test_files.h"
#include "toollist/run.h"
#include "wine_prefix/open_fault.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

const std::string kUserReg =
    testing::kUserRegWithToolsKey +
    "\n"
    "[Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools\\\\10000] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"OrlindeKey\"=dword:00000005\n"
    "\"Title\"=\"Korvane 4.0\"\n";

using testing::ReadFile;
using testing::WriteFile;

// Puts `text` in place of the file the way Wine saves: a new file renamed
// over the old one.
void ReplaceFile(const fs::path& path, const std::string& text) {
  const fs::path fresh = path.string() + ".wine";
  WriteFile(fresh, text);
  fs::rename(fresh, path);
}

struct Ending {
  int status = -1;  // exit status, or -1 after a signal
  std::string output;
};

// Runs `body` in a child whose standard output is captured; its result is
// the child's exit status.
Ending InChild(const std::function<int()>& body) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    _exit(body());
  }
  close(out[1]);
  Ending ending;
  char buffer[512];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) ending.output.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

// Starts one of the built programs on `prefix`.
int Exec(const char* program, const std::vector<std::string>& arguments, const fs::path& prefix) {
  setenv("WINEPREFIX", prefix.c_str(), 1);
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  return 127;
}

class PosixProgram : public ::testing::Test {
 protected:
  PosixProgram() {
    char pattern[] = "/tmp/korvane-program-XXXXXX";
    prefix = mkdtemp(pattern);
    WriteFile(File(), kUserReg);
  }
  ~PosixProgram() override { fs::remove_all(prefix); }
  fs::path File() const { return prefix / "user.reg"; }

  // A registration run inside the POSIX session, with `between` called
  // after each run's registry work, before its save.
  Ending Register(const std::function<void(int run)>& between) {
    return InChild([&] {
      setenv("WINEPREFIX", prefix.c_str(), 1);
      char name[] = "korvane-register";
      char* argv[] = {name, nullptr};
      int runs = 0;
      return RunProgram(1, argv, [&](const Arguments&) -> Task {
        return [&] {
          RunRegistration(MakeSettings("C:\\Apps\\Korvane", "5.0", "5"));
          between(++runs);
        };
      });
    });
  }

  fs::path prefix;
};

// The version's first character, which names the edition: a whole UTF-8
// sequence, or a lone byte where the text is not UTF-8.
TEST(FirstCharacter, IsTheWholeUtf8SequenceOrOneByteOfText) {
  const std::pair<std::string, std::string> cases[] = {
      {"5.0", "5"}, {"12.0", "1"}, {"", ""},
      {"\xc3\xa9" "1.0", "\xc3\xa9"}, {"\xe2\x82\xac" "5", "\xe2\x82\xac"},
      {"\xb5" "5", "\xb5"},  // not UTF-8: the byte alone
  };
  for (const auto& [text, first] : cases) EXPECT_EQ(FirstCharacter(text), first) << text;
}

// The wineserver saving, or a backup put back, while the run holds the
// file loaded: the run is made again on the new file, and both changes stay.
TEST_F(PosixProgram, ChangeFromOutsideDuringARunIsKeptAndTheRunMadeAgain) {
  const std::string theirs = std::string(kUserReg) + "\n[Software\\\\Theirs] 1700000000\n\"Made\"=\"by Wine\"\n";
  const Ending ending = Register([&](int run) {
    if (run == 1) ReplaceFile(File(), theirs);
  });
  EXPECT_EQ(ending.status, 0) << ending.output;
  EXPECT_EQ(ending.output, "");
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("\"Made\"=\"by Wine\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Title\"=\"Korvane 5.0\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Korvane 4.0"), std::string::npos) << saved;
}

TEST_F(PosixProgram, FileThatKeepsChangingEndsTheRunWithNothingWritten) {
  std::string last;
  const Ending ending = Register([&](int run) {
    last = std::string(kUserReg) + "\n[Software\\\\Theirs] 1700000000\n\"Run\"=\"" + std::to_string(run) + "\"\n";
    ReplaceFile(File(), last);
  });
  EXPECT_EQ(ending.status, 1);
  EXPECT_NE(ending.output.find("\n'" + File().string() + "' was changed by another program during each of 5 tries; "
                               "nothing was written.\r\n"),
            std::string::npos)
      << ending.output;
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("\"Run\"=\"5\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Korvane 5.0"), std::string::npos) << saved;
}

// A save that fails ends the run with status 1 and nothing of it in place:
// the failure end does not try it again. The new file cannot be made, as
// on a full disk; a second try would find room.
TEST_F(PosixProgram, FailedSaveIsReportedAndNotTriedAgain) {
  const testing::OpenFault full_disk(".korvane-register-tmp", ENOSPC);
  const Ending ending = Register([](int) {});
  EXPECT_EQ(ending.status, 1);
  EXPECT_NE(ending.output.find("\nCannot save '" + File().string() + "': No space left on device.\r\n"),
            std::string::npos)
      << ending.output;
  EXPECT_EQ(ReadFile(File()), kUserReg);
}

// A text the registry cannot hold is refused before anything is loaded: the
// old entry of the edition stays.
TEST_F(PosixProgram, ArgumentThatIsNotUtf8IsRefusedWithUserRegUntouched) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {KORVANE_REGISTER_PROGRAM, {"C:\\K\xf6rvane", "5.0"}, "The install folder (argument 1) is not UTF-8 text."},
      {KORVANE_REGISTER_PROGRAM, {"C:\\Korvane", "5.0 \xff"}, "The version text (argument 2) is not UTF-8 text."},
      {KORVANE_UNREGISTER_PROGRAM, {"5\xc3"}, "The version text (argument 1) is not UTF-8 text."},
  };
  const auto before = fs::last_write_time(File());
  for (const Case& c : cases) {
    const Ending ending = InChild([&] { return Exec(c.program, c.arguments, prefix); });
    EXPECT_EQ(ending.status, 1) << c.message;
    EXPECT_EQ(ending.output.substr(ending.output.find('\n') + 1), std::string(c.message) + "\r\n");
    EXPECT_EQ(ReadFile(File()), kUserReg) << c.message;
    EXPECT_EQ(fs::last_write_time(File()), before) << c.message;
  }
}

// An empty argument is skipped and the next moves up, as "" is on the
// Windows command line, so that one call means the same in both builds.
TEST_F(PosixProgram, EmptyArgumentsAreSkipped) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* location;  // of the new entry, or the report's second line
  };
  const Case cases[] = {
      {{"", "C:\\Apps", "", "5.0"}, 0, "\"Location\"=\"C:\\\\Apps\\\\korvane5.mbx\""},
      {{"C:\\Apps", "", "5.0", ""}, 0, "\"Location\"=\"C:\\\\Apps\\\\korvane5.mbx\""},
      {{"", "5.0"}, 1, "'' is not a valid integer value.\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(File(), kUserReg);
    const Ending ending = InChild([&] { return Exec(KORVANE_REGISTER_PROGRAM, c.arguments, prefix); });
    EXPECT_EQ(ending.status, c.status) << c.location;
    const std::string seen = c.status == 0 ? ReadFile(File()) : ending.output;
    EXPECT_NE(seen.find(c.location), std::string::npos) << seen;
  }
}

// A prefix of one user and a group whose members may write its folder. Only
// root, or the owner for a group of theirs, can give the new user.reg its
// owner and group back: a group member's run writes nothing and says why,
// where a user.reg of theirs would lock the owner out of their registry.
TEST_F(PosixProgram, OwnerGroupAndModeAreKeptOrNothingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the program as other users, which takes root";
  constexpr uid_t kOwner = 1001;
  constexpr gid_t kGroup = 2000;
  struct Case {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool saves;
  };
  const Case cases[] = {
      {"a member of the group", 1002, 1002, {kGroup}, false},
      {"the owner", kOwner, kGroup, {kGroup}, true},
      {"the owner, in the group as a member", kOwner, 1001, {kGroup}, true},
      {"root", 0, 0, {}, true},
  };
  // The program where every user can run it.
  char pattern[] = "/tmp/korvane-bin-XXXXXX";
  const fs::path bin = mkdtemp(pattern);
  const fs::path program = bin / "korvane-register";
  fs::copy_file(KORVANE_REGISTER_PROGRAM, program);
  ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  for (const Case& c : cases) {
    WriteFile(File(), kUserReg);
    ASSERT_EQ(chown(File().c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(File().c_str(), 0640), 0);
    ASSERT_EQ(chown(prefix.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(prefix.c_str(), 0770), 0);
    const Ending ending = InChild([&] {
      if (!testing::Become(c.uid, c.gid, c.groups)) return 126;
      return Exec(program.c_str(), {"C:\\Apps\\Korvane", "5.0"}, prefix);
    });
    struct stat after {};
    ASSERT_EQ(stat(File().c_str(), &after), 0) << c.who;
    EXPECT_EQ(after.st_uid, kOwner) << c.who;
    EXPECT_EQ(after.st_gid, kGroup) << c.who;
    EXPECT_EQ(after.st_mode & 07777, 0640u) << c.who;
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix), fs::directory_iterator()), 1) << c.who;
    if (c.saves) {
      EXPECT_EQ(ending.status, 0) << c.who << ": " << ending.output;
      EXPECT_NE(ReadFile(File()).find("\"Title\"=\"Korvane 5.0\""), std::string::npos) << c.who;
    } else {
      EXPECT_EQ(ending.status, 1) << c.who;
      EXPECT_NE(ending.output.find("\nCannot save '" + File().string() +
                                   "' with its owner kept (uid 1001, gid 2000): Operation not permitted; "
                                   "run as the prefix's owner or as root.\r\n"),
                std::string::npos)
          << c.who << ": " << ending.output;
      EXPECT_EQ(ReadFile(File()), kUserReg) << c.who;
    }
  }
  fs::remove_all(bin);
}

// An installer that stops reading before the report is written still gets
// the failure status, not that of a signal.
TEST_F(PosixProgram, ReportIntoAClosedPipeEndsWithStatusOne) {
  for (const char* program : {KORVANE_REGISTER_PROGRAM, KORVANE_UNREGISTER_PROGRAM}) {
    const pid_t child = fork();
    if (child == 0) {
      int out[2];
      if (pipe(out) != 0) _exit(126);
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      _exit(Exec(program, {"beta", "beta"}, prefix));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << program << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << program;
  }
}

}  // namespace
}  // namespace korvane
