// Runs that meet: several started at once, as installers of several editions
// or an uninstaller beside them may be, and runs stopped while they write.
// A run that ends with 0 must leave exactly what it promises, whatever the
// others do.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
// After windows.h, which harness.h brings.
#include <sddl.h>

namespace e2e {
namespace {

const char* const kReleases[] = {"1000", "1050", "1100", "1150", "1200", "1250", "1500"};

std::wstring RegisterLine(int edition, int round) {
  return L"korvane-register.exe C:\\Apps\\K" + std::to_wstring(edition) + L" " +
         std::to_wstring(edition) + L"." + std::to_wstring(round);
}

std::wstring UnregisterLine(int edition) {
  return L"korvane-unregister.exe " + std::to_wstring(edition);
}

// Other tools' entries at 10000 and 10002, and in `crowd` slots from 10100
// on: the more each run lists and keeps, the longer it holds the turn, and
// the more of the runs started with it wait in line.
Tree Seed(const std::vector<std::string>& releases, int crowd = 0) {
  Tree seed;
  for (const std::string& release : releases) {
    seed.keys[Slot(release, "10000")] = OtherTool("Mapper");
    seed.keys[Slot(release, "10002")] = OtherTool("Router");
    for (int slot = 10100; slot < 10100 + crowd; ++slot)
      seed.keys[Slot(release, std::to_string(slot))] = OtherTool("Crowd");
  }
  return seed;
}

// The entries of `edition` in `release`, by slot.
std::vector<std::string> EntriesOf(const Tree& tree, const std::string& release, int edition) {
  std::vector<std::string> slots;
  const std::string tools = Tools(release) + "\\";
  for (const auto& [path, values] : tree.keys) {
    if (path.compare(0, tools.size(), tools) != 0) continue;
    const auto marker = values.find("OrlindeKey");
    if (marker != values.end() && marker->second == Dword(edition)) slots.push_back(path);
  }
  return slots;
}

using Concurrency = RegistryTest;

TEST_F(Concurrency, RunsStartedAtOnceLeaveOneEntryPerEditionAndNoneOfARemovedOne) {
  const std::vector<std::string> releases(std::begin(kReleases), std::end(kReleases));
  const Tree seed = Seed(releases, 60);
  WriteTree(seed);
  constexpr int kRounds = 10;
  constexpr int kRemoved = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round removes one edition while the others register.
    const bool removing = round % 2 == 1;
    std::vector<std::unique_ptr<Running>> runs;
    for (int edition = 0; edition <= 9; ++edition) {
      const bool remove = removing && edition == kRemoved;
      runs.push_back(std::make_unique<Running>(
          Wide(BesideThisProgram(remove ? kUnregister : kRegister)),
          remove ? UnregisterLine(edition) : RegisterLine(edition, round)));
    }
    for (auto& run : runs) {
      const Outcome outcome = run->Wait();
      EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
    }

    const Tree tree = ReadTree();
    for (const std::string& release : releases) {
      EXPECT_EQ(seed.keys.at(Slot(release, "10000")), tree.keys.at(Slot(release, "10000")));
      EXPECT_EQ(seed.keys.at(Slot(release, "10002")), tree.keys.at(Slot(release, "10002")));
      for (int edition = 0; edition <= 9; ++edition) {
        const std::vector<std::string> slots = EntriesOf(tree, release, edition);
        if (removing && edition == kRemoved) {
          EXPECT_TRUE(slots.empty()) << release << " keeps edition " << edition;
          continue;
        }
        ASSERT_EQ(1u, slots.size()) << release << ", edition " << edition;
        EXPECT_EQ(Sz("Korvane " + std::to_string(edition) + "." + std::to_string(round)),
                  tree.keys.at(slots[0]).at("Title"));
      }
    }
  }
}

std::wstring UserSid() {
  korvane::Handle token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out()));
  BYTE info[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token.Get(), TokenUser, info, sizeof info, &size));
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, &text));
  const std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// The turn every run of this user's takes: a mutex named for the user's SID.
std::wstring TurnName() { return L"Global\\korvane-tool-lists-" + UserSid(); }

// The security descriptor the programs give the turn: the user's own, for
// the user alone.
std::wstring OwnOnly() { return L"O:" + UserSid() + L"D:P(A;;GA;;;" + UserSid() + L")"; }

// A mutex of that name, made with the security descriptor `sddl`.
HANDLE MakeTurn(const std::wstring& sddl, BOOL owned) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  const HANDLE mutex = CreateMutexW(&security, owned, TurnName().c_str());
  LocalFree(descriptor);
  return mutex;
}

using Turns = RegistryTest;

TEST_F(Turns, RunWaitsWhileAnotherHoldsTheTurn) {
  WriteTree(Tree{{{Tools("1000"), {}}}});
  const Tree before = ReadTree();
  const korvane::Handle held(MakeTurn(OwnOnly(), TRUE));
  ASSERT_NE(nullptr, held.Get());
  Running run(Wide(BesideThisProgram(kRegister)), RegisterLine(5, 0));
  // Long enough for a run that did not wait to be done.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(run.Process(), 3000));
  EXPECT_EQ(before, ReadTree());
  ReleaseMutex(held.Get());
  EXPECT_EQ(0u, run.Wait().exit_code);
  EXPECT_EQ(1u, EntriesOf(ReadTree(), "1000", 5).size());
}

// Another user could make the mutex first and hold every run of this one
// back; a mutex this user does not own is refused.
TEST_F(Turns, TurnOwnedBySomeoneElseIsRefused) {
  WriteTree(Tree{{{Tools("1000"), {}}}});
  const Tree before = ReadTree();
  korvane::Handle squatted(MakeTurn(L"O:BAD:(A;;GA;;;WD)", FALSE));
  ASSERT_NE(nullptr, squatted.Get());
  const Outcome outcome = RunToolWide(RegisterLine(5, 0));
  squatted.Reset();
  const std::wstring name = TurnName();  // ASCII
  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException",
                       "'" + std::string(name.begin(), name.end()) +
                           "' belongs to another user; runs cannot take turns."));
  EXPECT_EQ(before, ReadTree());
}

// A mutex made with default security, as a foreign program of the same
// user would: under Wine it has no owner at all.
TEST_F(Turns, TurnWithNoOwnerIsRefusedAsNotOwnedByThisUser) {
  WriteTree(Tree{{{Tools("1000"), {}}}});
  const Tree before = ReadTree();
  korvane::Handle foreign(CreateMutexW(nullptr, FALSE, TurnName().c_str()));
  ASSERT_NE(nullptr, foreign.Get());
  const Outcome outcome = RunToolWide(RegisterLine(5, 0));
  foreign.Reset();
  const std::wstring name = TurnName();  // ASCII
  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException",
                       "'" + std::string(name.begin(), name.end()) +
                           "' is not owned by this user; runs cannot take turns."));
  EXPECT_EQ(before, ReadTree());
}

// A run stuck with the turn (suspended, say) holds the next run back for a
// minute at most: it then fails with a report that an installer can show
// before it tries again. This test waits that minute.
TEST_F(Turns, RunGivesUpAfterAMinuteOfAnotherHoldingTheTurn) {
  WriteTree(Tree{{{Tools("1000"), {}}}});
  const Tree before = ReadTree();
  const korvane::Handle held(MakeTurn(OwnOnly(), TRUE));
  ASSERT_NE(nullptr, held.Get());
  Running run(Wide(BesideThisProgram(kRegister)), RegisterLine(5, 0));
  const ULONGLONG started = GetTickCount64();
  // Well past the minute, so that a run that waits for ever is stopped.
  const bool ended = WaitForSingleObject(run.Process(), 120 * 1000) == WAIT_OBJECT_0;
  const ULONGLONG waited = GetTickCount64() - started;
  if (!ended) run.Kill();
  const Outcome outcome = run.Wait();
  ReleaseMutex(held.Get());
  ASSERT_TRUE(ended) << "still waiting after " << waited << " ms";
  EXPECT_GE(waited, 59000u);
  const std::wstring name = TurnName();  // ASCII
  EXPECT_EQ(1u, outcome.exit_code);
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException",
                       "Another run has held this user's tool lists ('" +
                           std::string(name.begin(), name.end()) + "') for 60 seconds."));
  EXPECT_EQ(before, ReadTree());
}

using Killed = RegistryTest;

// A stop between a slot's create and its marker leaves an empty key that no
// run may take for ours (docs/installers.md says so). Removes such keys,
// which the seed never holds, and counts them.
int RemoveEmptySlots(const Tree& seed) {
  const Tree now = ReadTree();
  int removed = 0;
  for (const auto& [path, values] : now.keys) {
    if (!values.empty() || seed.keys.count(path) != 0) continue;
    const auto below = now.keys.upper_bound(path);
    if (below != now.keys.end() && below->first.rfind(path + "\\", 0) == 0) continue;
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str())) << path;
    ++removed;
  }
  return removed;
}

// The run is stopped once it has begun an entry in one release: what it
// left must be gone after the next run of its edition, or replaced by one
// whole entry.
TEST_F(Killed, EntryHalfWrittenByAStoppedRunIsSweptByTheNextRun) {
  const std::vector<std::string> releases(std::begin(kReleases), std::end(kReleases));
  WriteTree(Seed(releases));
  const Tree seed = ReadTree();
  constexpr int kAttempts = 14;
  int stopped_while_writing = 0;
  int empty_slots_left = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const std::string release = kReleases[attempt % 7];
    const std::wstring begun = Wide(Slot(release, "10001"));
    {
      Running run(Wide(BesideThisProgram(kRegister)), RegisterLine(5, attempt));
      while (!run.Ended() && !ReadWideString(begun, L"Title")) {
      }
      run.Kill();
      if (run.Wait().exit_code == Running::kKilled) ++stopped_while_writing;
    }
    empty_slots_left += RemoveEmptySlots(seed);

    const bool registering = attempt % 2 == 0;
    const Outcome next = registering ? RunToolWide(RegisterLine(5, 100))
                                     : RunToolWide(UnregisterLine(5), kUnregister);
    ASSERT_EQ(0u, next.exit_code) << Visible(next.out);
    Tree expected = seed;
    if (registering)
      for (const std::string& each : releases)
        expected.keys[Slot(each, "10001")] = Entry("Korvane 5.100", R"(C:\Apps\K5\korvane5.mbx)", 5);
    EXPECT_EQ(expected, ReadTree());
    ASSERT_EQ(0u, RunToolWide(UnregisterLine(5), kUnregister).exit_code);
  }
  // On a loaded machine some runs end before the stop reaches them; a third
  // must land inside for the test to mean anything.
  EXPECT_GT(stopped_while_writing, kAttempts / 3);
  std::cout << "stopped while writing: " << stopped_while_writing << " of " << kAttempts
            << "; empty slot keys left by a stop: " << empty_slots_left << "\n";
}

}  // namespace
}  // namespace e2e
