// The WiX sample (packaging/wix), built by wixl beside this program, run
// silently by msiexec on the registry of the Wine session, as a deployment
// tool would run it. Each step prints how long it took and msiexec's exit
// status, read in full from the process, and keeps its log, which a failed
// test shows.
#include "msi_steps.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// Which actions run where is fixed when the package is built, and neither
// is seen under Wine, which runs every action as the one user and checks
// nothing of the order. wixl numbers custom actions in an order of its own.
TEST(MsiTables, ActionsRunImpersonatedInTheirPlaceOfTheSequence) {
  for (const char* name : {"korvane-5.0.msi", "korvane-all-5.0.msi"}) {
    SCOPED_TRACE(name);
    const std::string package = Package(name);
    const std::vector<std::string> sequence = Column(
        package, "SELECT `Action` FROM `InstallExecuteSequence` ORDER BY `Sequence`", 1);
    ASSERT_FALSE(sequence.empty()) << package;
    auto place = [&sequence](const char* action) {
      return std::find(sequence.begin(), sequence.end(), action) - sequence.begin();
    };
    // The old version's removal, within the install's transaction, before
    // anything writes to the script.
    EXPECT_EQ(place("InstallInitialize") + 1, place("RemoveExistingProducts"));
    // Whether it removed the old version is checked right after it, before
    // anything of this version is installed.
    EXPECT_EQ(place("RemoveExistingProducts") + 1, place("CheckOldVersionRemoved"));
    EXPECT_LT(place("InstallInitialize"), place("UnregisterAddin"));
    EXPECT_LT(place("UnregisterAddin"), place("RemoveFiles"));
    EXPECT_LT(place("InstallFiles"), place("ClearAddin"));
    EXPECT_LT(place("RegisterAddin"), place("InstallFinalize"));
    // Each command line is set once CostFinalize has resolved the folders,
    // and before anything writes to the script; the package's copies are
    // written out just before the command that names their folder.
    for (const std::string action :
         {"UnregisterAddin", "UnregisterAddinRollback", "ClearAddin", "RegisterAddin", "RegisterAddinRollback"}) {
      const std::string command = action + "Command";
      EXPECT_LT(place("CostFinalize"), place(command.c_str())) << command;
      EXPECT_LT(place(command.c_str()), place("InstallInitialize")) << command;
    }
    EXPECT_LT(place("CostFinalize"), place("TakeOutCopies"));
    EXPECT_EQ(place("TakeOutCopies") + 1, place("UnregisterAddinCommand"));
    // korvane-unregister's rollback partner stands after it, past a run of
    // the script so far, so that it runs only when something fails after a
    // korvane-unregister that went well. korvane-register's stands just
    // before it, both past the clearing korvane-unregister and a run of the
    // script.
    const std::vector<std::vector<const char*>> runs = {
        {"UnregisterAddin", "InstallExecuteAgain", "UnregisterAddinRollback"},
        {"ClearAddin", "InstallExecute", "RegisterAddinRollback", "RegisterAddin"}};
    for (const std::vector<const char*>& run : runs)
      for (std::size_t i = 1; i < run.size(); ++i) EXPECT_EQ(place(run[i - 1]) + 1, place(run[i])) << run[i];
    // The programs' actions: type 1 (a DLL in the Binary table), in-script
    // (0x400); msidbCustomActionTypeNoImpersonate (0x800) would run them as
    // SYSTEM. Their command lines' actions: type 51 (sets a property), at
    // once, without the 0x800 that validation warns of. The rollback
    // partners: also 0x100 (rollback only) and 0x40 (status ignored). The
    // check of the old version's removal and the copies' writing: type 1,
    // at once, without 0x800. Per machine, the programs' actions and their
    // partners run as SYSTEM (0x800), which may load every user's hive.
    const bool per_machine = std::string(name) == "korvane-all-5.0.msi";
    const std::string query = "SELECT `Action`, `Type` FROM `CustomAction`";
    const std::vector<std::string> actions = Column(package, query, 1);
    const std::vector<std::string> types = Column(package, query, 2);
    ASSERT_EQ(actions.size(), types.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const bool sets_command = actions[i].size() > 7 &&
                                actions[i].compare(actions[i].size() - 7, 7, "Command") == 0;
      const bool rolls_back = actions[i].size() > 8 &&
                              actions[i].compare(actions[i].size() - 8, 8, "Rollback") == 0;
      if (rolls_back) {
        EXPECT_EQ(per_machine ? "3393" : "1345", types[i]) << actions[i];
        continue;
      }
      if (actions[i] == "CheckOldVersionRemoved" || actions[i] == "TakeOutCopies") {
        EXPECT_EQ("1", types[i]);
        continue;
      }
      EXPECT_EQ(sets_command ? "51" : per_machine ? "3073" : "1025", types[i]) << actions[i];
    }
  }
}

TEST_F(MsiPackage, InstallsRepairsUpgradesAndUninstallsForTheCurrentUser) {
  const std::string folder = PerUserFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const Tree registered = Registered(seeded, folder);

  Outcome outcome = InstallPackage("install", "korvane-5.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));
  EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kPerUserUpgradeCode));

  outcome = InstallPackage("install again", "korvane-5.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());

  DeleteKey(Slot("1000", "10000"));
  ASSERT_TRUE(DeleteFileA((folder + "\\korvane5.mbx").c_str()));
  outcome = InstallPackage("repair", "korvane-5.0.msi", L" REINSTALL=ALL REINSTALLMODE=amus");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));

  // Within the edition, the old version's korvane-unregister removes the
  // very entries the new version writes, unless it runs first.
  outcome = InstallPackage("upgrade to 5.1", "korvane-5.1.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "5.1"), ReadTree());
  EXPECT_EQ(std::vector<std::string>{"5.1"}, InstalledVersions(kPerUserUpgradeCode));

  outcome = InstallPackage("upgrade to 6.0", "korvane-6.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "6.0"), ReadTree());
  EXPECT_EQ(std::vector<std::string>{"6.0"}, InstalledVersions(kPerUserUpgradeCode));

  outcome = InstallPackage("downgrade to 5.0", "korvane-5.0.msi");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "6.0"), ReadTree());
  EXPECT_EQ(std::vector<std::string>{"6.0"}, InstalledVersions(kPerUserUpgradeCode));

  outcome = Msiexec("uninstall", "/x \"" + Package("korvane-6.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
}

// The per-user package given ALLUSERS would list a product for the machine
// whose files lie in one user's profile, registered for that user alone: a
// launch condition refuses it, having changed nothing. Wine's msiexec does
// not log the condition's message, which is read from the package instead.
TEST_F(MsiPackage, PerUserPackageRefusesAnInstallForTheMachine) {
  const std::string package = Package("korvane-5.0.msi");
  const std::string query = "SELECT `Description` FROM `LaunchCondition` WHERE `Condition` = 'NOT ALLUSERS'";
  EXPECT_EQ(std::vector<std::string>{"This package installs Korvane for the current user only, and ALLUSERS "
                                     "asks for an install for the machine. Install it without ALLUSERS, or "
                                     "use the per-machine package."},
            Column(package, query, 1));
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  for (const char* value : {"1", "2"}) {
    const std::string step = std::string("install with ALLUSERS=") + value;
    const Outcome outcome = InstallPackage(step, "korvane-5.0.msi", L" ALLUSERS=" + Wide(value));
    EXPECT_EQ(kInstallFailure, outcome.exit_code) << step;
    EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty()) << step;
    EXPECT_EQ(seeded, ReadTree()) << step;
    EXPECT_FALSE(FileExists(PerUserFolder())) << step;
  }
}

// A folder outside the ANSI code page, such as one under a user's name in
// another script, reaches the programs whole through RunAndLog.
TEST_F(MsiPackage, FolderOutsideTheCodePageReachesTheEntries) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const std::wstring parent = L"C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b";
  const std::wstring folder = parent + L"\\Korvane";

  Outcome outcome = InstallPackage("install outside the code page", "korvane-5.0.msi",
                                   L" PARENTFOLDER=\"" + parent + L"\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  for (const auto& [release, slot] : {std::pair{"1000", "10000"}, std::pair{"1500", "10001"}})
    EXPECT_EQ(folder + L"\\korvane5.mbx", ReadWideString(Wide(Slot(release, slot)), L"Location"))
        << release;
  EXPECT_EQ(parent + L"\\", ReadWideString(Wide(kPackageKey), L"ParentFolder"));

  // Not given again: the package reads it back from its own value, which
  // holds it whole.
  outcome = Msiexec("uninstall outside the code page",
                    L"/x \"" + Wide(Package("korvane-5.0.msi")) + L"\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str()));
  RemoveDirectoryW(parent.c_str());
}

// Programs and Features repairs and removes a product by its code alone,
// and an upgrade is often started without the folder: each must find the
// folder chosen at install.
TEST_F(MsiPackage, RepairUpgradeAndUninstallKeepToTheFolderChosenAtInstall) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const std::string parent = "C:\\Shared add-ins";
  const std::string folder = parent + "\\Korvane";
  const Tree registered = Registered(seeded, folder);

  Outcome outcome = InstallPackage("install into another folder", "korvane-5.0.msi",
                                   L" PARENTFOLDER=\"" + Wide(parent) + L"\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  EXPECT_EQ(parent + "\\", TextValue(HKEY_CURRENT_USER, kPackageKey, "ParentFolder"));

  DeleteKey(Slot("1000", "10000"));
  ASSERT_TRUE(DeleteFileA((folder + "\\korvane5.mbx").c_str()));
  outcome = Msiexec("repair by product code",
                    "/i " + ProductCode(kPerUserUpgradeCode) + " REINSTALL=ALL REINSTALLMODE=amus");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));
  ExpectFilesGone(PerUserFolder());

  outcome = InstallPackage("upgrade without the folder", "korvane-5.1.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "5.1"), ReadTree());
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));
  ExpectFilesGone(PerUserFolder());

  outcome = Msiexec("uninstall by product code", "/x " + ProductCode(kPerUserUpgradeCode));
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPackageKey));
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
  RemoveDirectoryA(parent.c_str());
}

}  // namespace
}  // namespace e2e
