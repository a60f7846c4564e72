// The WiX sample's failed steps, and an uninstall without the installed
// programs: each ends with nothing left that points at missing files, and
// with the product that was there before it, which later uninstalls
// cleanly.
#include "msi_steps.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

TEST_F(MsiPackage, RollsBackAnInstallOnAWrongTypeMarker) {
  Tree seed = SeedTree();
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper", Sz("5"));
  WriteTree(seed);
  const Tree seeded = ReadTree();

  const std::string step = "install on a wrong-type marker";
  const Outcome outcome = InstallPackage(step, "korvane-5.0.msi");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  // korvane-unregister, which clears the edition's entries before
  // korvane-register runs, fails on the marker. RunAndLog shows its report
  // to the user as an error, which a silent install writes to the log:
  // once, with the command and the program's status, which the action's
  // own 1603 does not tell.
  const std::vector<std::string> lines = LogLines(StepLog(step));
  EXPECT_EQ(1, ReportsInLog(lines, "ERegistryException", "Invalid data type for 'OrlindeKey'.", kUnregister));
  EXPECT_EQ(0, ReportsInLog(lines, "ERegistryException", "Invalid data type for 'OrlindeKey'."));
  const std::string command = "\"" + PerUserFolder() + "\\korvane-unregister.exe\" 5.0";
  EXPECT_TRUE(LogHolds(lines, command + " ended with status 1."));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(PerUserFolder());
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
}

// A marker of the wrong type in 1500, above the entry an install writes
// there (10001): korvane-register would fail on it after writing 1000's
// entry and sweeping 1500's. korvane-unregister looks at both releases
// first and fails having removed neither, so a failed step leaves the tree
// it found.
constexpr const char* kBadSlot = "10009";

void AddBadMarker() {
  Tree marker;
  marker.keys[Slot("1500", kBadSlot)] = BadMarker();
  WriteTree(marker);
}

// Each step ends with nothing left that points at missing files, and with
// the product that was there before it, which later uninstalls cleanly.
TEST_F(MsiPackage, AFailedFirstInstallLeavesNoEntryOfItsEdition) {
  Tree seed = SeedTree();
  seed.keys[Slot("1500", kBadSlot)] = BadMarker();
  WriteTree(seed);
  const Tree seeded = ReadTree();

  const Outcome outcome = InstallPackage("install on a bad marker in 1500", "korvane-5.0.msi");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(PerUserFolder());
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
}

// The old version's removal fails on the marker and rolls back, leaving the
// old version installed with its entries. On Windows that failure fails the
// upgrade. Wine's msiexec runs the removal as a separate msiexec and ignores
// its status: there CheckOldVersionRemoved fails the upgrade, before it has
// changed anything, instead of letting it install over the old version's
// files, which its rollback would then delete with the old version's
// entries.
TEST_F(MsiPackage, AFailedUpgradeLeavesTheOldVersionInstalledWithItsEntries) {
  const std::string folder = PerUserFolder();
  for (const std::string version : {"6.0", "5.1"}) {
    SCOPED_TRACE(version);
    UninstallKorvaneProducts();
    WriteTree(SeedTree());
    const Tree seeded = ReadTree();
    ASSERT_EQ(kSuccess, InstallPackage("install 5.0", "korvane-5.0.msi").exit_code);
    const std::string old_product = ProductCode(kPerUserUpgradeCode);
    AddBadMarker();
    const Tree left = ReadTree();

    const std::string step = "upgrade to " + version + " on a bad marker in 1500";
    const std::string package = "korvane-" + version + ".msi";
    Outcome outcome = InstallPackage(step, package);
    EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(left, ReadTree());
    EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kPerUserUpgradeCode));
    EXPECT_EQ(old_product, ProductCode(kPerUserUpgradeCode));
    ExpectFilesPresent(folder);
    EXPECT_TRUE(LogHolds(LogLines(StepLog(step)), "Korvane 5.0 (" + old_product +
                                                      ") could not be removed and is still installed, so the "
                                                      "upgrade stops here, before it changes anything. "
                                                      "Uninstall it to see why its removal fails."));

    // The marker gone, a repair of the old version changes nothing; the
    // upgrade then goes through, and the new version uninstalls.
    DeleteKey(Slot("1500", kBadSlot));
    outcome = InstallPackage("repair 5.0", "korvane-5.0.msi", L" REINSTALL=ALL REINSTALLMODE=amus");
    EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(Registered(seeded, folder), ReadTree());
    outcome = InstallPackage("upgrade to " + version, package);
    EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(Registered(seeded, folder, version), ReadTree());
    EXPECT_EQ(std::vector<std::string>{version}, InstalledVersions(kPerUserUpgradeCode));
    outcome = Msiexec("uninstall " + version, "/x \"" + Package(package) + "\"");
    EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(seeded, ReadTree());
    ExpectFilesGone(folder);
    EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
  }
}

TEST_F(MsiPackage, AFailedUninstallLeavesTheProductInstalledAndRegistered) {
  const std::string folder = PerUserFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  ASSERT_EQ(kSuccess, InstallPackage("install 5.0", "korvane-5.0.msi").exit_code);
  AddBadMarker();
  const Tree installed = ReadTree();

  const std::string step = "uninstall on a bad marker in 1500";
  Outcome outcome = Msiexec(step, "/x \"" + Package("korvane-5.0.msi") + "\"");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kPerUserUpgradeCode));
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));
  EXPECT_EQ(installed, ReadTree());
  // The report once, and no korvane-register run by the rollback.
  const std::vector<std::string> lines = LogLines(StepLog(step));
  EXPECT_EQ(1, ReportsInLog(lines, "ERegistryException", "Invalid data type for 'OrlindeKey'.", kUnregister));
  EXPECT_EQ(0, ReportsInLog(lines, "ERegistryException", "Invalid data type for 'OrlindeKey'."));

  DeleteKey(Slot("1500", kBadSlot));
  outcome = Msiexec("uninstall", "/x \"" + Package("korvane-5.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
}

// The folders the package's copies were written into, under the temporary
// folder.
std::vector<std::string> TakenOutFolders() { return Names(Environment("TEMP") + "\\kvn*.tmp"); }

// An uninstall whose korvane-unregister.exe is gone, alone or with the
// whole folder, runs the copy the package carries: the entries go, and so
// does the product, which no uninstall could otherwise remove. The copy's
// folder goes too.
TEST_F(MsiPackage, UninstallWithoutTheInstalledProgramsRunsThePackagesCopy) {
  const std::string folder = PerUserFolder();
  const std::vector<std::string> leftovers = TakenOutFolders();
  const std::string unregister = folder + "\\korvane-unregister.exe";
  for (const bool whole_folder : {false, true}) {
    const std::string lost = whole_folder ? "the whole folder" : "korvane-unregister.exe";
    SCOPED_TRACE(lost);
    WriteTree(SeedTree());
    const Tree seeded = ReadTree();
    ASSERT_EQ(kSuccess, InstallPackage("install 5.0", "korvane-5.0.msi").exit_code);
    ASSERT_EQ(Registered(seeded, folder), ReadTree());
    for (const char* name : kInstalledFiles) {
      if (whole_folder || name == std::string("korvane-unregister.exe")) {
        ASSERT_TRUE(DeleteFileA((folder + "\\" + name).c_str())) << name;
      }
    }
    if (whole_folder) {
      ASSERT_TRUE(RemoveDirectoryA(folder.c_str())) << Listing(folder);
    }

    const std::string step = "uninstall without " + lost;
    const Outcome outcome = Msiexec(step, "/x \"" + Package("korvane-5.0.msi") + "\"");
    EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(seeded, ReadTree());
    EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
    ExpectFilesGone(folder);
    EXPECT_EQ(leftovers, TakenOutFolders());
    const std::vector<std::string> lines = LogLines(StepLog(step));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind("Could not start \"" + unregister + "\" 5.0 (error ", 0) == 0;
    }));
  }
}

}  // namespace
}  // namespace e2e
