// The WiX sample (packaging/wix), built by wixl beside this program, run
// silently by msiexec on the registry of the Wine session, as a deployment
// tool would run it. Each step prints how long it took and msiexec's exit
// status, read in full from the process.
#include "install_checks.h"
#include "../e2e/test_profiles.h"

#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

constexpr const char* kPerUserUpgradeCode = "{B89A54A2-A281-48DC-8D39-C0231CBC8E11}";
constexpr const char* kAllUsersUpgradeCode = "{4C8C7253-8BF9-4882-BF44-7A324747D6D0}";
// Where the package keeps the folder chosen at install: under HKCU, or
// HKLM for the all-users variant.
constexpr const char* kPackageKey = "Software\\Korvane";

constexpr DWORD kSuccess = 0;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

std::string Package(const std::string& name) { return BesideThisProgram("msi\\" + name); }

Outcome Msiexec(const std::string& step, const std::wstring& arguments) {
  return TimedRun(step, L"", L"msiexec " + arguments + L" /qn");
}

Outcome Msiexec(const std::string& step, const std::string& arguments) {
  return Msiexec(step, Wide(arguments));
}

// `options`: properties and msiexec's own options, each after a space.
Outcome InstallPackage(const std::string& step, const std::string& name,
                       const std::wstring& options = L"") {
  return Msiexec(step, L"/i \"" + Wide(Package(name)) + L"\"" + options);
}

// The versions of the products installed with this upgrade code.
std::vector<std::string> InstalledVersions(const char* upgrade_code) {
  std::vector<std::string> versions;
  char product[39];
  for (DWORD i = 0; MsiEnumRelatedProductsA(upgrade_code, 0, i, product) == ERROR_SUCCESS; ++i) {
    char version[64] = {};
    DWORD size = sizeof version;
    MsiGetProductInfoA(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    versions.emplace_back(version, size);
  }
  return versions;
}

// The product code of the one product installed with this upgrade code.
std::string ProductCode(const char* upgrade_code) {
  char product[39] = {};
  EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS), MsiEnumRelatedProductsA(upgrade_code, 0, 0, product));
  return product;
}

constexpr const char* kInstalledFiles[] = {"korvane5.mbx", "korvane-register.exe",
                                           "korvane-unregister.exe"};

void ExpectFilesGone(const std::string& folder) {
  for (const char* name : kInstalledFiles) EXPECT_FALSE(FileExists(folder + "\\" + name)) << name;
  EXPECT_FALSE(FileExists(folder));
}

void ExpectFilesPresent(const std::string& folder) {
  for (const char* name : kInstalledFiles) EXPECT_TRUE(FileExists(folder + "\\" + name)) << name;
}

// One column of a query on a package's tables, row by row, as text.
std::vector<std::string> Column(const std::string& package, const std::string& query, int field) {
  std::vector<std::string> texts;
  MSIHANDLE database = 0;
  if (MsiOpenDatabaseA(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS)
    return texts;
  MSIHANDLE view = 0;
  if (MsiDatabaseOpenViewA(database, query.c_str(), &view) == ERROR_SUCCESS &&
      MsiViewExecute(view, 0) == ERROR_SUCCESS) {
    MSIHANDLE record = 0;
    while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      char text[256] = {};
      DWORD size = sizeof text;
      MsiRecordGetStringA(record, field, text, &size);
      texts.emplace_back(text, size);
      MsiCloseHandle(record);
    }
  }
  if (view) MsiCloseHandle(view);
  MsiCloseHandle(database);
  return texts;
}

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
    // A command line is set once CostFinalize has resolved the folders,
    // and before its action is written into the script.
    EXPECT_LT(place("CostFinalize"), place("UnregisterAddinCommand"));
    EXPECT_LT(place("UnregisterAddinCommand"), place("UnregisterAddin"));
    EXPECT_LT(place("InstallFiles"), place("RegisterAddin"));
    EXPECT_LT(place("RegisterAddin"), place("InstallFinalize"));
    EXPECT_LT(place("CostFinalize"), place("RegisterAddinCommand"));
    EXPECT_LT(place("RegisterAddinCommand"), place("RegisterAddin"));
    // A rollback partner stands just before the action it undoes; its
    // command line is set like the others'.
    for (const std::string action : {"UnregisterAddin", "RegisterAddin"}) {
      const std::string partner = action + "Rollback";
      EXPECT_EQ(place(partner.c_str()) + 1, place(action.c_str())) << partner;
      const std::string command = partner + "Command";
      EXPECT_LT(place("CostFinalize"), place(command.c_str())) << command;
      EXPECT_LT(place(command.c_str()), place("InstallInitialize")) << command;
    }
    // The programs' actions: type 1 (a DLL in the Binary table), in-script
    // (0x400); msidbCustomActionTypeNoImpersonate (0x800) would run them as
    // SYSTEM. Their command lines' actions: type 51 (sets a property), at
    // once, without the 0x800 that validation warns of. The rollback
    // partners: also 0x100 (rollback only) and 0x40 (status ignored). The
    // check of the old version's removal: type 1, at once, without 0x800.
    // Per machine, the programs' actions and their partners run as SYSTEM
    // (0x800), which may load every user's hive.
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
      if (actions[i] == "CheckOldVersionRemoved") {
        EXPECT_EQ("1", types[i]);
        continue;
      }
      EXPECT_EQ(sets_command ? "51" : per_machine ? "3073" : "1025", types[i]) << actions[i];
    }
  }
}

// The log as Windows Installer writes it, in lines without their ends:
// UTF-16 after a byte order mark, else the ANSI code page (Wine's way).
std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text = bytes;
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    const std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / sizeof(wchar_t));
    text.assign(wide.size() * 2 + 1, '\0');
    text.resize(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr, nullptr));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// How often the program's two-line report stands in the log as two lines,
// one after the other.
int ReportsInLog(const std::vector<std::string>& lines, const std::string& class_name,
                 const std::string& message) {
  int reports = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (IsReport(lines[i] + "\n" + lines[i + 1] + "\r\n", class_name, message)) ++reports;
  return reports;
}

bool LogHolds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Uninstalls every product named Korvane, whatever its upgrade code.
void UninstallKorvaneProducts() {
  // A marker of the wrong type would fail the uninstall.
  ClearMapInfo();
  std::vector<std::string> products;
  char product[39];
  for (DWORD i = 0; MsiEnumProductsA(i, product) == ERROR_SUCCESS; ++i) {
    char name[256] = {};
    DWORD size = sizeof name;
    if (MsiGetProductInfoA(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, name, &size) ==
            ERROR_SUCCESS &&
        std::string(name, size).rfind("Korvane ", 0) == 0)
      products.emplace_back(product);
  }
  for (const std::string& code : products) Msiexec("clean-up", "/x " + code);
}

// Each test starts and ends with none of the samples' products installed:
// one left behind keeps the files it shares with the others.
class MsiPackage : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    UninstallKorvaneProducts();
  }
  void TearDown() override {
    UninstallKorvaneProducts();
    RegistryTest::TearDown();
  }
};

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

TEST_F(MsiPackage, RollsBackAnInstallOnAWrongTypeMarker) {
  Tree seed = SeedTree();
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper", Sz("5"));
  WriteTree(seed);
  const Tree seeded = ReadTree();

  const std::string log = Package("wrong-type-marker.log");
  DeleteFileA(log.c_str());
  const Outcome outcome = InstallPackage("install on a wrong-type marker", "korvane-5.0.msi",
                                         L" /l*v \"" + Wide(log) + L"\"");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  // RunAndLog passes the report on to the log line by line, then shows it
  // to the user as an error, which a silent install writes to the log too;
  // both with the command and the program's status, which the action's own
  // 1603 does not tell.
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_EQ(2, ReportsInLog(lines, "ERegistryException", "Invalid data type for 'OrlindeKey'."))
      << log;
  const std::string command = "\"" + PerUserFolder() + "\\korvane-register.exe\" \"" +
                              PerUserFolder() + "\" 5.0";
  EXPECT_TRUE(LogHolds(lines, command + " ended with status 1.")) << log;
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(PerUserFolder());
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
}

// A marker of the wrong type in 1500, above the entry an install writes
// there (10001): korvane-register fails on it after writing 1000's entry,
// korvane-unregister after deleting 1000's entry and 1500's.
constexpr const char* kBadSlot = "10009";

void AddBadMarker() {
  Tree marker;
  marker.keys[Slot("1500", kBadSlot)] = BadMarker();
  WriteTree(marker);
}

// What a failed step leaves of the tree it found, once korvane-unregister
// has met the marker and the rollback's korvane-register has written back
// what it can: 1000's entry, in the slot it had. 1500's entry is lost: the
// sweep deleted it before it reached the marker, and korvane-register, which
// sweeps before it writes, fails on the marker before writing it back.
Tree WithoutTheEntryBelowTheMarker(Tree found) {
  found.keys.erase(Slot("1500", "10001"));
  return found;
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
// old version installed with the entries WithoutTheEntryBelowTheMarker
// says. On Windows that failure fails the upgrade. Wine's msiexec runs the
// removal as a separate msiexec and ignores its status: there
// CheckOldVersionRemoved fails the upgrade, before it has changed anything,
// instead of letting it install over the old version's files, which its
// rollback would then delete with the old version's entries.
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
    const Tree left = WithoutTheEntryBelowTheMarker(ReadTree());

    const std::string log = Package("failed-upgrade-to-" + version + ".log");
    DeleteFileA(log.c_str());
    const std::string package = "korvane-" + version + ".msi";
    Outcome outcome = InstallPackage("upgrade to " + version + " on a bad marker in 1500", package,
                                     L" /l*v \"" + Wide(log) + L"\"");
    EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(left, ReadTree());
    EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kPerUserUpgradeCode));
    EXPECT_EQ(old_product, ProductCode(kPerUserUpgradeCode));
    ExpectFilesPresent(folder);
    EXPECT_TRUE(LogHolds(LogLines(log), "Korvane 5.0 (" + old_product +
                                            ") could not be removed and is still installed, so the "
                                            "upgrade stops here, before it changes anything. "
                                            "Uninstall it to see why its removal fails."))
        << log;

    // The marker gone, a repair of the old version writes back the entry
    // its failed removal lost; the upgrade then goes through, and the new
    // version uninstalls.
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

// Per machine, as per user: a failed removal of the old version, by an
// uninstall or an upgrade, leaves it installed, and its rollback registers
// again every user it had unregistered, the failing one as far as the
// marker allows. Under Wine, only CheckOldVersionRemoved fails the upgrade.
TEST_F(MsiPackage, AllUsersVariantStaysInstalledWhenItsRemovalFails) {
  const std::string folder = AllUsersFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  ASSERT_EQ(kSuccess, InstallPackage("all-users install 5.0", "korvane-all-5.0.msi").exit_code);
  AddBadMarker();
  const Tree left = WithoutTheEntryBelowTheMarker(ReadTree());
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"all-users uninstall on a bad marker in 1500",
       "/x \"" + Package("korvane-all-5.0.msi") + "\""},
      {"all-users upgrade to 6.0 on a bad marker in 1500",
       "/i \"" + Package("korvane-all-6.0.msi") + "\""}};
  for (const auto& [step, arguments] : failing) {
    SCOPED_TRACE(step);
    const Outcome outcome = Msiexec(step, arguments);
    EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
    EXPECT_EQ(left, ReadTree());
    EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kAllUsersUpgradeCode));
    EXPECT_EQ(LogonLineFor(folder, "5.0"), LogonLine());
    ExpectFilesPresent(folder);
  }

  DeleteKey(Slot("1500", kBadSlot));
  Outcome outcome = InstallPackage("all-users upgrade to 6.0", "korvane-all-6.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder, "6.0"), ReadTree());
  EXPECT_EQ(std::vector<std::string>{"6.0"}, InstalledVersions(kAllUsersUpgradeCode));
  EXPECT_EQ(LogonLineFor(folder, "6.0"), LogonLine());
  outcome = Msiexec("all-users uninstall 6.0", "/x \"" + Package("korvane-all-6.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ("(missing)", LogonLine());
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
}

// One profile's marker of the wrong type fails the per-machine install,
// whose rollback removes the entries it wrote from every profile, as far as
// the marker allows in that one: its releases before the marker.
TEST_F(MsiPackage, AllUsersVariantRollsBackEveryProfileWhenOneFails) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  Tree marked = SeedTree();
  marked.keys[Slot("1500", kBadSlot)] = BadMarker();
  const TestProfile other(TestSid(1101), SeedTree(), TestProfile::State::kLoggedOn);
  const TestProfile failing(TestSid(1102), marked, TestProfile::State::kLoggedOn);
  const Tree failing_seeded = failing.ReadTree();

  const std::string log = Package("all-users-bad-marker.log");
  DeleteFileA(log.c_str());
  const Outcome outcome = InstallPackage("all-users install, one profile with a bad marker in 1500",
                                         "korvane-all-5.0.msi", L" /l*v \"" + Wide(log) + L"\"");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_TRUE(LogHolds(LogLines(log), "1 of 3 profiles failed: " + failing.Shown() +
                                          ": Invalid data type for 'OrlindeKey'."))
      << log;
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, other.ReadTree());
  EXPECT_EQ(failing_seeded, failing.ReadTree());
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
  EXPECT_EQ("(missing)", LogonLine());
  ExpectFilesGone(AllUsersFolder());
}

TEST_F(MsiPackage, AFailedUninstallLeavesTheProductInstalledAndRegistered) {
  const std::string folder = PerUserFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  ASSERT_EQ(kSuccess, InstallPackage("install 5.0", "korvane-5.0.msi").exit_code);
  AddBadMarker();
  const Tree installed = ReadTree();

  Outcome outcome = Msiexec("uninstall on a bad marker in 1500",
                            "/x \"" + Package("korvane-5.0.msi") + "\"");
  EXPECT_EQ(kInstallFailure, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kPerUserUpgradeCode));
  EXPECT_TRUE(FileExists(folder + "\\korvane5.mbx"));
  EXPECT_EQ(WithoutTheEntryBelowTheMarker(installed), ReadTree());

  DeleteKey(Slot("1500", kBadSlot));
  outcome = Msiexec("uninstall", "/x \"" + Package("korvane-5.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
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

}  // namespace
}  // namespace e2e
