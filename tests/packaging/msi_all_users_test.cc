// The WiX sample's per-machine variant (-D ALL_USERS) on the session's user
// and other users' profiles made for the tests, logged on or not: what
// korvane-all-users, run by the package, does to each, and the logon run
// that the package leaves.
#include "msi_steps.h"

#include <string>
#include <utility>
#include <vector>

#include "../e2e/test_profiles.h"

namespace e2e {
namespace {

constexpr const char* kBadSlot = "10009";

// Every user profile of the machine, logged on or not, gains the entries at
// install, trades them for the new version's at an upgrade and loses them
// at the uninstall; a user whose tool list the host makes after the install
// is registered by the logon run. Under Wine, what the program writes into
// a hive it loads from its file is not written back (see the end-to-end
// tests), so the profiles compared are the logged-on ones.
TEST_F(MsiPackage, AllUsersVariantUpdatesEveryProfileAndLaterToolListsAtLogon) {
  const std::string folder = AllUsersFolder();
  const OtherUsers others(1101);
  const Tree seeded = others.with_lists.ReadTree();

  // The session's user has no tool list yet.
  Outcome outcome = InstallPackage("all-users install 5.0", "korvane-all-5.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  others.Record("install 5.0");
  EXPECT_EQ(Registered(seeded, folder), others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_TRUE(FileExists(folder + "\\korvane-all-users.exe"));
  EXPECT_EQ(LogonLineFor(folder, "5.0"), LogonLine());
  EXPECT_EQ(folder.substr(0, folder.rfind('\\') + 1),
            TextValue(HKEY_LOCAL_MACHINE, kPackageKey, "ParentFolder"));

  // The host makes the session user's tool lists; Windows runs the line at
  // the user's next logon.
  WriteTree(SeedTree());
  outcome = TimedRun("logon run", "", LogonLine());
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  others.Record("logon after the host made the session user's tool lists");
  EXPECT_EQ(Registered(seeded, folder), ReadTree());

  outcome = InstallPackage("all-users upgrade to 6.0", "korvane-all-6.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  others.Record("upgrade to 6.0");
  EXPECT_EQ(Registered(seeded, folder, "6.0"), ReadTree());
  EXPECT_EQ(Registered(seeded, folder, "6.0"), others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_EQ(LogonLineFor(folder, "6.0"), LogonLine());

  outcome = Msiexec("all-users uninstall 6.0", "/x \"" + Package("korvane-all-6.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  others.Record("uninstall 6.0");
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_EQ("(missing)", LogonLine());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPackageKey));
  ExpectFilesGone(folder);
  EXPECT_FALSE(FileExists(folder + "\\korvane-all-users.exe"));
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
  EXPECT_TRUE(LoadedByTheProgram().empty());
}

// One profile's marker of the wrong type fails the per-machine install
// before anything is written: korvane-all-users unregister, which clears
// the edition's entries before the registration, looks at that profile's
// tool lists first and fails there having changed nothing.
TEST_F(MsiPackage, AllUsersInstallThatOneProfileFailsChangesNoProfile) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  Tree marked = SeedTree();
  marked.keys[Slot("1500", kBadSlot)] = BadMarker();
  const TestProfile other(TestSid(1101), SeedTree(), TestProfile::State::kLoggedOn);
  const TestProfile failing(TestSid(1102), marked, TestProfile::State::kLoggedOn);
  const Tree failing_seeded = failing.ReadTree();

  const std::string step = "all-users install, one profile with a bad marker in 1500";
  const Outcome outcome = InstallPackage(step, "korvane-all-5.0.msi");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_TRUE(LogHolds(LogLines(StepLog(step)), "1 of 3 profiles failed: " + failing.Shown() +
                                                    ": Invalid data type for 'OrlindeKey'."));
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, other.ReadTree());
  EXPECT_EQ(failing_seeded, failing.ReadTree());
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
  EXPECT_EQ("(missing)", LogonLine());
  ExpectFilesGone(AllUsersFolder());
}

// A failed removal of the old version, by an uninstall or an upgrade,
// leaves it installed (files, logon run) and the profile that failed as it
// was. korvane-all-users goes on past that profile and removes the others'
// entries, which the logon run writes back at each one's next logon. Under
// Wine, only CheckOldVersionRemoved fails that upgrade.
TEST_F(MsiPackage, AllUsersVariantStaysInstalledWhenItsRemovalFails) {
  const std::string folder = AllUsersFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const TestProfile failing(TestSid(1101), SeedTree(), TestProfile::State::kLoggedOn);
  ASSERT_EQ(kSuccess, InstallPackage("all-users install 5.0", "korvane-all-5.0.msi").exit_code);
  Tree marker;
  marker.keys[Slot("1500", kBadSlot)] = BadMarker();
  WriteTree(marker, failing.Hive());
  const Tree left = failing.ReadTree();
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"all-users uninstall, one profile with a bad marker in 1500",
       "/x \"" + Package("korvane-all-5.0.msi") + "\""},
      {"all-users upgrade to 6.0, one profile with a bad marker in 1500",
       "/i \"" + Package("korvane-all-6.0.msi") + "\""}};
  for (const auto& [step, arguments] : steps) {
    SCOPED_TRACE(step);
    Outcome outcome = Msiexec(step, arguments);
    EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(left, failing.ReadTree());
    EXPECT_EQ(seeded, ReadTree());
    EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kAllUsersUpgradeCode));
    EXPECT_EQ(LogonLineFor(folder, "5.0"), LogonLine());
    ExpectFilesPresent(folder);
    outcome = TimedRun("the session user's next logon", "", LogonLine());
    EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(Registered(seeded, folder), ReadTree());
  }

  DeleteKey(Slot("1500", kBadSlot), failing.Hive());
  Outcome outcome = InstallPackage("all-users upgrade to 6.0", "korvane-all-6.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "6.0"), ReadTree());
  EXPECT_EQ(Registered(seeded, folder, "6.0"), failing.ReadTree());
  EXPECT_EQ(std::vector<std::string>{"6.0"}, InstalledVersions(kAllUsersUpgradeCode));
  EXPECT_EQ(LogonLineFor(folder, "6.0"), LogonLine());
  outcome = Msiexec("all-users uninstall 6.0", "/x \"" + Package("korvane-all-6.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ("(missing)", LogonLine());
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, failing.ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
}

// With korvane-all-users.exe gone, the uninstall runs the package's copy,
// which removes the entries from every profile.
TEST_F(MsiPackage, AllUsersUninstallWithoutTheProgramRunsThePackagesCopy) {
  const std::string folder = AllUsersFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const TestProfile other(TestSid(1101), SeedTree(), TestProfile::State::kLoggedOn);
  ASSERT_EQ(kSuccess, InstallPackage("all-users install 5.0", "korvane-all-5.0.msi").exit_code);
  ASSERT_EQ(Registered(seeded, folder), other.ReadTree());
  ASSERT_TRUE(DeleteFileA((folder + "\\korvane-all-users.exe").c_str()));

  const Outcome outcome = Msiexec("all-users uninstall without korvane-all-users.exe",
                                  "/x \"" + Package("korvane-all-5.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, other.ReadTree());
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
  ExpectFilesGone(folder);
}

}  // namespace
}  // namespace e2e
