// The WiX sample (packaging/wix), built by wixl beside this program, run
// silently by msiexec on the registry of the Wine session, as a deployment
// tool would run it. Each step prints how long it took and msiexec's exit
// status, read in full from the process, and keeps its log, which a failed
// test shows.
#include "install_checks.h"

#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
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
constexpr const char* kActiveSetupKey =
    "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\"
    "{5B0E7C2A-93D4-4C61-8F0B-2E6A1D47C935}";

constexpr DWORD kSuccess = 0;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

std::string Package(const std::string& name) { return BesideThisProgram("msi\\" + name); }

// Where each step's log goes: beside the packages, named after the step.
std::string StepLogs() { return Package("steps"); }

std::string StepLog(const std::string& step) {
  std::string name;
  for (const char c : step) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
  return StepLogs() + "\\" + name + ".log";
}

Outcome Msiexec(const std::string& step, const std::wstring& arguments) {
  const std::string log = StepLog(step);
  CreateDirectoryA(StepLogs().c_str(), nullptr);
  DeleteFileA(log.c_str());
  return TimedRun(step, L"", L"msiexec " + arguments + L" /qn /l*v \"" + Wide(log) + L"\"");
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

// The names that match `pattern` (a folder and a wildcard).
std::vector<std::string> Names(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found = {};
  const HANDLE first = FindFirstFileA(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return names;
  const std::unique_ptr<void, decltype(&FindClose)> search(first, &FindClose);
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search.get(), &found));
  return names;
}

// What a folder holds, for a failure message.
std::string Listing(const std::string& folder) {
  std::string listing;
  for (const std::string& name : Names(folder + "\\*")) listing += " " + name;
  return listing;
}

void ExpectFilesGone(const std::string& folder) {
  for (const char* name : kInstalledFiles) EXPECT_FALSE(FileExists(folder + "\\" + name)) << name;
  EXPECT_FALSE(FileExists(folder)) << folder << " holds:" << Listing(folder);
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
    const bool per_user = std::string(name) == "korvane-5.0.msi";
    if (per_user) {
      EXPECT_LT(place("InstallFiles"), place("ClearAddin"));
      EXPECT_LT(place("RegisterAddin"), place("InstallFinalize"));
    } else {
      for (const char* action : {"ClearAddin", "RegisterAddin", "RegisterAddinCommand"})
        EXPECT_EQ(sequence.size(), static_cast<size_t>(place(action))) << action;
    }
    // Each command line is set once CostFinalize has resolved the folders,
    // and before anything writes to the script; the package's copies are
    // written out just before the command that names their folder.
    std::vector<std::string> commanded = {"UnregisterAddin", "UnregisterAddinRollback"};
    if (per_user) commanded.insert(commanded.end(), {"ClearAddin", "RegisterAddin", "RegisterAddinRollback"});
    for (const std::string& action : commanded) {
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
    std::vector<std::vector<const char*>> runs = {{"UnregisterAddin", "InstallExecuteAgain", "UnregisterAddinRollback"}};
    if (per_user) runs.push_back({"ClearAddin", "InstallExecute", "RegisterAddinRollback", "RegisterAddin"});
    for (const std::vector<const char*>& run : runs)
      for (std::size_t i = 1; i < run.size(); ++i) EXPECT_EQ(place(run[i - 1]) + 1, place(run[i])) << run[i];
    // The programs' actions: type 1 (a DLL in the Binary table), in-script
    // (0x400); msidbCustomActionTypeNoImpersonate (0x800) would run them as
    // SYSTEM. Their command lines' actions: type 51 (sets a property), at
    // once, without the 0x800 that validation warns of. The rollback
    // partners: also 0x100 (rollback only) and 0x40 (status ignored). The
    // check of the old version's removal and the copies' writing: type 1,
    // at once, without 0x800.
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
        EXPECT_EQ("1345", types[i]) << actions[i];
        continue;
      }
      if (actions[i] == "CheckOldVersionRemoved" || actions[i] == "TakeOutCopies") {
        EXPECT_EQ("1", types[i]);
        continue;
      }
      EXPECT_EQ(sets_command ? "51" : "1025", types[i]) << actions[i];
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
                 const std::string& message, const std::string& module = kRegister) {
  int reports = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (IsReport(lines[i] + "\n" + lines[i + 1] + "\r\n", class_name, message, module)) ++reports;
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

// What the logs of a test's steps say beyond the routine: the programs'
// reports, the custom actions' lines, errors, and (on Windows) failed
// actions.
bool RoutineLogLine(const std::string& line) {
  if (line.empty() || std::isdigit(static_cast<unsigned char>(line[0]))) return true;
  if (line.find("Return value 3.") != std::string::npos) return false;
  for (const char* start : {"Action", "Property", "File:", "Key:", "Feature:", "Message type", "===", "Found application"})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

void PrintStepLogs() {
  for (const std::string& name : Names(StepLogs() + "\\*.log")) {
    std::cout << "[ log    ] " << name << ":\n";
    for (const std::string& line : LogLines(StepLogs() + "\\" + name))
      if (!RoutineLogLine(line)) std::cout << "  " << line << "\n";
  }
  std::cout << std::flush;
}

void RemoveStepLogs() {
  for (const std::string& name : Names(StepLogs() + "\\*.log")) DeleteFileA((StepLogs() + "\\" + name).c_str());
}

// Each test starts and ends with none of the samples' products installed:
// one left behind keeps the files it shares with the others. A test that
// fails shows what its steps' logs say.
class MsiPackage : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    UninstallKorvaneProducts();
    RemoveStepLogs();
  }
  void TearDown() override {
    if (HasFailure()) PrintStepLogs();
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
// old version installed with its entries. On Windows that failure fails the upgrade. Wine's msiexec runs the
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

// Per machine, as per user: a failed removal of the old version, by an
// uninstall or an upgrade, leaves it installed, and the tool lists of the
// user who removes it as they were. The new
// version runs no program at install: under Wine, only
// CheckOldVersionRemoved fails that upgrade.
TEST_F(MsiPackage, AllUsersVariantStaysInstalledWhenItsRemovalFails) {
  const std::string folder = AllUsersFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  ASSERT_EQ(kSuccess, InstallPackage("all-users install 5.0", "korvane-all-5.0.msi").exit_code);
  AddBadMarker();
  const Tree left = ReadTree();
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
    EXPECT_EQ("5,0", TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "Version"));
    ExpectFilesPresent(folder);
  }

  DeleteKey(Slot("1500", kBadSlot));
  Outcome outcome = InstallPackage("all-users upgrade to 6.0", "korvane-all-6.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(std::vector<std::string>{"6.0"}, InstalledVersions(kAllUsersUpgradeCode));
  EXPECT_EQ("6,0", TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "Version"));
  outcome = Msiexec("all-users uninstall 6.0", "/x \"" + Package("korvane-all-6.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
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

TEST_F(MsiPackage, AllUsersVariantLeavesTheRegistrationToActiveSetup) {
  const std::string folder = AllUsersFolder();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();

  Outcome outcome = InstallPackage("all-users install", "korvane-all-5.0.msi");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(std::vector<std::string>{"5.0"}, InstalledVersions(kAllUsersUpgradeCode));
  EXPECT_EQ("Korvane", TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, ""));
  EXPECT_EQ("5,0", TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "Version"));
  const std::string stub = TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "StubPath");
  EXPECT_EQ("\"" + folder + "\\korvane-register.exe\" \"" + folder + "\" 5.0", stub);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kActiveSetupKey, 0,
                                         KEY_READ | KEY_WOW64_64KEY, &key));
  DWORD installed = 0;
  DWORD size = sizeof installed;
  DWORD type = REG_NONE;
  const LONG read = RegQueryValueExA(key, "IsInstalled", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&installed), &size);
  RegCloseKey(key);
  EXPECT_EQ(ERROR_SUCCESS, read);
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(1u, installed);
  EXPECT_EQ(folder.substr(0, folder.rfind('\\') + 1),
            TextValue(HKEY_LOCAL_MACHINE, kPackageKey, "ParentFolder"));

  // As Windows does at the user's next logon.
  outcome = TimedRun("StubPath at logon", "", stub);
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder), ReadTree());

  outcome = Msiexec("all-users uninstall", "/x \"" + Package("korvane-all-5.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPackageKey));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
}

}  // namespace
}  // namespace e2e
