// The store's save where other programs are at work on the same file:
// another program's save, a wineserver that starts meanwhile, a kill in the
// middle of the write.
#include "wine_prefix/user_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "handle/fd.h"
#include "hive/key_path.h"
#include "hive/mount.h"
#include "registry/registry.h"
#include "test_files.h"
#include "toollist/run.h"
#include "toollist/settings.h"
#include "user_reg/reader.h"
#include "wine_prefix/prefix_fixture.h"
#include "wine_prefix/processes.h"
#include "wine_prefix/rename_gate.h"

namespace wine_prefix {

using hive::Hive;
using hive::Mount;

namespace {

namespace fs = std::filesystem;

using korvane::testing::ExitStatus;
using korvane::testing::kSmallUserReg;
using korvane::testing::Prefix;
using korvane::testing::ReadFile;
using korvane::testing::RenameGate;
using korvane::testing::Spawn;
using korvane::testing::WriteEntry;
using korvane::testing::WriteFile;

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

}  // namespace
}  // namespace wine_prefix
