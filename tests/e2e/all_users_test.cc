// korvane-all-users.exe: every user profile of the machine, logged on or
// not, as the per-machine installers run it, and its run at each logon.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "test_profiles.h"

// After windows.h, which the harness brings.
#include <sddl.h>

namespace e2e {
namespace {

using State = TestProfile::State;

constexpr const char* kAllUsers = "korvane-all-users.exe";
constexpr const char* kFolder = R"(C:\Apps\Korvane)";

Outcome AllUsers(const std::string& arguments) {
  return RunTool(std::string(kAllUsers) + " " + arguments, kAllUsers);
}

// Two releases' tool lists, one holding another tool's entry.
Tree Lists() {
  Tree lists;
  lists.keys[Tools("1000")] = {};
  lists.keys[Slot("1100", "10000")] = OtherTool("Router");
  return lists;
}

// The same with a marker of the wrong type in a third release, which fails
// a run there, after 1000 and 1100.
Tree ListsWithABadMarker() {
  Tree lists = Lists();
  lists.keys[Slot("1500", "10009")] = {{"OrlindeKey", Sz("9")}};
  return lists;
}

// `lists` as read back, with the entry of `version` in each release that
// Lists() gives.
Tree Entered(Tree lists, const std::string& version = "5.0") {
  const Values entry = Entry("Korvane " + version, std::string(kFolder) + "\\korvane5.mbx",
                             static_cast<DWORD>(version[0] - '0'));
  lists.keys[Slot("1000", "10000")] = entry;
  lists.keys[Slot("1100", "10001")] = entry;
  return lists;
}

// The message of a report of korvane-all-users' own family, or "" when
// `out` holds none.
std::string MessageOf(const std::string& out, const std::string& class_name = "ERegistryException") {
  const std::size_t end = out.find('\n');
  if (end == std::string::npos || out.size() < end + 3) return "";
  const std::string message = out.substr(end + 1, out.size() - end - 3);
  return IsReport(out, class_name, message, kAllUsers) ? message : "";
}

std::string FileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

const std::string kRegisterAll = std::string("register \"") + kFolder + "\" ";

using AllUsersProgram = RegistryTest;

// The session's user is logged on: its hive is reached through
// HKEY_USERS\<SID>, as another logged-on user's is. A profile without tool
// lists gains none, one whose folder is gone is passed over, and so is a
// key of the profile list that names no SID. Under Wine the hive that the
// program loads from its file is not written back when it is unloaded:
// only the profiles that are logged on show what it wrote.
TEST_F(AllUsersProgram, RegistersAndUnregistersEveryProfileOfTheMachine) {
  WriteTree(Lists());
  const TestProfile logged_on(TestSid(1001), Lists(), State::kLoggedOn);
  const TestProfile no_lists(TestSid(1002), Tree{}, State::kLoggedOn);
  const TestProfile logged_off(TestSid(1003), Lists(), State::kLoggedOff);
  const TestProfile no_folder(TestSid(1004), Tree{}, State::kNoFolder);
  const TestProfile not_a_sid(TestSid(1005) + L".bak", ListsWithABadMarker(), State::kLoggedOff);
  const Tree seeded = ReadTree();

  Outcome outcome = AllUsers(kRegisterAll + "5.0");
  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ("", Visible(outcome.out));
  EXPECT_EQ(Entered(seeded), ReadTree());
  EXPECT_EQ(Entered(seeded), logged_on.ReadTree());
  EXPECT_EQ(Tree{}, no_lists.ReadTree());
  EXPECT_TRUE(LoadedByTheProgram().empty());

  // As an upgrade to another edition runs it: the old edition's entries go
  // first, from every profile.
  outcome = AllUsers("unregister 5.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  outcome = AllUsers(kRegisterAll + "6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Entered(seeded, "6.0"), ReadTree());
  EXPECT_EQ(Entered(seeded, "6.0"), logged_on.ReadTree());

  outcome = AllUsers("unregister 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, logged_on.ReadTree());
  EXPECT_EQ(Tree{}, no_lists.ReadTree());
  EXPECT_TRUE(LoadedByTheProgram().empty());
}

// A marker of the wrong type fails its profile, logged on or loaded from
// its file (which shows that the program updated the hive it loaded); a
// hive file that another program holds open cannot be loaded and is left
// as it was. The profiles after them are still done.
TEST_F(AllUsersProgram, AProfileThatFailsDoesNotStopTheOthers) {
  WriteTree(Lists());
  const TestProfile marker_on(TestSid(1001), ListsWithABadMarker(), State::kLoggedOn);
  const TestProfile marker_off(TestSid(1002), ListsWithABadMarker(), State::kLoggedOff);
  const TestProfile in_use(TestSid(1003), Lists(), State::kLoggedOff);
  const TestProfile after_them(TestSid(1004), Lists(), State::kLoggedOn);
  const Tree seeded = ReadTree();
  const Tree marked = marker_on.ReadTree();
  const std::string hive_bytes = FileBytes(in_use.HiveFile());
  Outcome outcome;
  {
    const korvane::Handle held(CreateFileW(in_use.HiveFile().c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    outcome = AllUsers(kRegisterAll + "5.0");
  }

  EXPECT_EQ(1u, outcome.exit_code);
  const std::string message = MessageOf(outcome.out);
  const std::string failed = "3 of 5 profiles failed: " + marker_on.Shown() +
                             ": Invalid data type for 'OrlindeKey'; " + marker_off.Shown() +
                             ": Invalid data type for 'OrlindeKey'; " + in_use.Shown() +
                             ": Failed to load the hive 'C:\\korvane-profiles\\S-1-5-21-1000-2000-3000-1003"
                             "\\NTUSER.DAT' (error 32";
  EXPECT_EQ(failed, message.substr(0, failed.size())) << Visible(outcome.out);
  EXPECT_EQ(").", message.substr(message.size() - 2)) << Visible(outcome.out);
  EXPECT_EQ(Entered(seeded), ReadTree());
  EXPECT_EQ(Entered(seeded), after_them.ReadTree());
  // Its releases before the marker are done, as korvane-register does them.
  EXPECT_EQ(Entered(marked), marker_on.ReadTree());
  EXPECT_EQ(hive_bytes, FileBytes(in_use.HiveFile()));
  EXPECT_TRUE(LoadedByTheProgram().empty());
}

// A run killed while it held a hive leaves it loaded under the program's
// name for it; the next run in that user's turn unloads it first.
TEST_F(AllUsersProgram, HiveLeftLoadedByAKilledRunIsUnloadedFirst) {
  const TestProfile profile(TestSid(1001), Lists(), State::kLoggedOff);
  const std::wstring left = L"korvane-" + TestSid(1001);
  ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyW(HKEY_USERS, left.c_str(), profile.HiveFile().c_str()));
  const Outcome outcome = AllUsers(kRegisterAll + "5.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_TRUE(LoadedByTheProgram().empty());
  RegUnLoadKeyW(HKEY_USERS, left.c_str());
}

// The turn of a user whose run holds it, as the programs make it: the
// user's own, which SYSTEM and the administrators may use too.
HANDLE HeldTurn(const std::wstring& sid) {
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)(A;;GA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  const HANDLE mutex = CreateMutexW(&security, TRUE, (L"Global\\korvane-tool-lists-" + sid).c_str());
  LocalFree(descriptor);
  return mutex;
}

// Each profile is updated inside its user's turn: while that user's run
// holds it, the program waits there, the profiles before it done.
TEST_F(AllUsersProgram, WaitsWhileAUsersRunHoldsThatUsersTurn) {
  WriteTree(Lists());
  const TestProfile busy(TestSid(1001), Lists(), State::kLoggedOn);
  const Tree seeded = ReadTree();
  const korvane::Handle held(HeldTurn(TestSid(1001)));
  ASSERT_TRUE(held);
  Running run(Wide(BesideThisProgram(kAllUsers)), Wide(std::string(kAllUsers) + " " + kRegisterAll + "5.0"));
  // Long enough for a run that did not wait to be done.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(run.Process(), 3000));
  EXPECT_EQ(Entered(seeded), ReadTree());
  EXPECT_EQ(seeded, busy.ReadTree());
  ReleaseMutex(held.Get());
  const Outcome outcome = run.Wait();
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Entered(seeded), busy.ReadTree());
}

// How long one run takes, printed as a figure.
Outcome Timed(const std::string& what, const std::string& command_line, const char* program) {
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = RunTool(command_line, program);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::cout << "[ figure ] " << what << ": " << took.count() << " ms" << std::endl;
  return outcome;
}

FILETIME LastWritten(const std::string& path) {
  FILETIME written = {};
  korvane::KeyHandle key;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.Out()));
  RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &written);
  return written;
}

// What runs at each user's logon: a user without tool lists gains none; a
// tool list that the host made since the install is registered; once every
// list holds the edition, nothing is written. Prints what a logon's run
// costs beside a whole registration, which a logon that always registered
// would cost.
TEST_F(AllUsersProgram, LogonRegistersAToolListThatAppearedAndThenWritesNothing) {
  const std::string logon = std::string("korvane-all-users.exe logon \"") + kFolder + "\" 5.0";
  EXPECT_EQ(0u, RunTool(logon, kAllUsers).exit_code);
  EXPECT_EQ(Tree{}, ReadTree());

  WriteTree(Lists());
  const Tree seeded = ReadTree();
  Outcome outcome = Timed("logon run, registering", logon, kAllUsers);
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Entered(seeded), ReadTree());

  // Taken in turns, so that a machine busy with something else weighs on
  // both alike.
  for (int run = 0; run < 3; ++run) {
    const FILETIME before = LastWritten(Slot("1000", "10000"));
    outcome = Timed("logon run, nothing to do", logon, kAllUsers);
    EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
    const FILETIME after = LastWritten(Slot("1000", "10000"));
    EXPECT_EQ(before.dwLowDateTime, after.dwLowDateTime);
    EXPECT_EQ(before.dwHighDateTime, after.dwHighDateTime);
    Timed("korvane-register, the same tool lists", std::string(kRegister) + " \"" + kFolder + "\" 5.0",
          kRegister);
  }
  EXPECT_EQ(Entered(seeded), ReadTree());
}

TEST_F(AllUsersProgram, BadArgumentsAreReportedAndNothingChanges) {
  WriteTree(Lists());
  const Tree before = ReadTree();
  const std::pair<std::string, std::string> cases[] = {
      {"", "'' is not a command: register, unregister or logon."},
      {"Register C:\\K 5.0", "'Register' is not a command: register, unregister or logon."},
      {"register C:\\K", "'' is not a valid integer value."},
      {"logon C:\\K x", "'x' is not a valid integer value."},
      {"unregister", "'' is not a valid integer value."},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = AllUsers(arguments);
    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", message, kAllUsers));
    EXPECT_EQ(before, ReadTree());
  }
}

}  // namespace
}  // namespace e2e
