// The store where the file system or another program fails it: an open
// that finds no file though it is there, a file that goes while it is
// saved, a rename that fails.
#include "wine_prefix/user_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "hive/mount.h"
#include "test_files.h"
#include "wine_prefix/open_fault.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/rename_gate.h"

namespace wine_prefix {
namespace {

namespace fs = std::filesystem;

using hive::Hive;
using korvane::testing::kSmallUserReg;
using korvane::testing::Faulted;
using korvane::testing::OpenFault;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::RenameGate;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

// A FUSE file system (bindfs) fails an open that races another program's
// rename over user.reg as if there were no file, and now and then a look by
// its name right after. The run must not take the prefix for one without
// user.reg, which it would leave alone with status 0: it opens again while
// the name is there, or the folder's listing shows it, and says so when
// the opens keep failing.
TEST_F(Prefix, UserRegThatIsThereThoughAnOpenFoundNoneIsOpenedAgain) {
  struct Case {
    const char* what;
    int failed_calls;
    Faulted calls;
    std::string failure;  // of the run, or "<no failure>"
  };
  const Case cases[] = {
      {"one open", 1, Faulted::kOpens, "<no failure>"},
      {"four opens", 4, Faulted::kOpens, "<no failure>"},
      {"five opens", 5, Faulted::kOpens,
       "Cannot read '" + File().string() + "': it was replaced as it was opened, 5 times in a row"},
      // The walk along the links looks at it first.
      {"a look, the open and the look after it", 3, Faulted::kOpensAndLooks, "<no failure>"},
  };
  for (const Case& c : cases) {
    WriteFile(File(), kSmallUserReg);
    const OpenFault fault("/user.reg", ENOENT, c.failed_calls, c.calls);
    EXPECT_EQ(FailureOf([&] { Run(WriteEntry); }), c.failure) << c.what;
    EXPECT_EQ(ReadFile(File()).find("Korvane 5.0") != std::string::npos, c.failure == "<no failure>") << c.what;
  }
}

// Another program at the moment a save is about to put its new file in
// user.reg's place: does `act` then, on a thread of its own, and lets the
// save go on.
class AtTheReplacement {
 public:
  AtTheReplacement(RenameGate& gate, const std::function<void()>& act)
      : thread_([&gate, act] {
          if (gate.AwaitSave()) act();
          gate.LetThrough();
        }) {}
  ~AtTheReplacement() { thread_.join(); }
  AtTheReplacement(const AtTheReplacement&) = delete;
  AtTheReplacement& operator=(const AtTheReplacement&) = delete;

 private:
  std::thread thread_;
};

// user.reg goes just as the new file is to take its place: the exchange
// finds nothing to exchange with, or, where the file system cannot
// exchange, the last look finds nothing. Nothing is put in place, and the
// run is made again, on a prefix that now plainly has no user.reg.
TEST_F(Prefix, UserRegRemovedAtTheReplacementMakesTheRunAgain) {
  for (const bool exchanges : {true, false}) {
    SCOPED_TRACE(exchanges ? "names exchanged" : "a file system without exchange");
    WriteFile(File(), kSmallUserReg);
    Hive tree;
    const hive::Mount mount(tree);
    UserStore store(dir.string(), tree);
    store.Load();
    WriteEntry();
    RenameGate gate;
    gate.Arm();
    if (!exchanges) gate.RefuseExchanges();
    bool saved = true;
    {
      const AtTheReplacement removal(gate, [&] { fs::remove(File()); });
      EXPECT_EQ(FailureOf([&] { saved = store.Save(); }), "<no failure>");
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::is_empty(dir)) << "a file was left or put in place";
  }
}

// Another program saves just as the run's new file takes user.reg's place,
// and the exchange takes that save out; then the file system fails every
// rename, and it cannot be put back. The report says where it is.
TEST_F(Prefix, SaveOfAnotherProgramThatCannotBePutBackIsReported) {
  WriteFile(File(), kSmallUserReg);
  const std::string theirs = kSmallUserReg + "\n[Software\\\\Theirs] 1700000000\n\"Made\"=\"elsewhere\"\n";
  Hive tree;
  const hive::Mount mount(tree);
  UserStore store(dir.string(), tree);
  store.Load();
  WriteEntry();
  RenameGate gate;
  gate.Arm();
  gate.FailRenamesAfter(1);
  std::string failure;
  {
    const AtTheReplacement other_save(gate, [&] {
      WriteFile(File().string() + ".new", theirs);
      fs::rename(File().string() + ".new", File());
    });
    failure = FailureOf([&] { store.Save(); });
  }
  const std::string temp = File().string() + ".korvane-register-tmp";
  EXPECT_EQ(failure, "Cannot put back the file another program saved as '" + File().string() +
                         "': " + std::strerror(EIO) + "; it is at '" + temp + "'");
  EXPECT_EQ(ReadFile(temp), theirs);
}

}  // namespace
}  // namespace wine_prefix
