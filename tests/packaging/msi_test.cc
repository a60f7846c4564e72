// The WiX sample (packaging/wix), built by wixl beside this program, run
// silently by msiexec on the registry of the Wine session, as a deployment
// tool would run it. Each step prints how long it took and msiexec's exit
// status, read in full from the process.
#include "install_checks.h"

#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr const char* kPerUserUpgradeCode = "{B89A54A2-A281-48DC-8D39-C0231CBC8E11}";
constexpr const char* kAllUsersUpgradeCode = "{4C8C7253-8BF9-4882-BF44-7A324747D6D0}";
constexpr const char* kActiveSetupKey =
    "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\"
    "{5B0E7C2A-93D4-4C61-8F0B-2E6A1D47C935}";

constexpr DWORD kSuccess = 0;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE
// Wine 8 ends an install that a custom action failed with this status
// (ERROR_FUNCTION_FAILED); Windows with 1603.
constexpr DWORD kWineActionFailure = 1627;

std::string Package(const std::string& name) { return BesideThisProgram("msi\\" + name); }

Outcome Msiexec(const std::string& step, const std::string& arguments) {
  return TimedRun(step, "", "msiexec " + arguments + " /qn");
}

Outcome InstallPackage(const std::string& step, const std::string& name,
                       const std::string& properties = "") {
  return Msiexec(step, "/i \"" + Package(name) + "\"" + properties);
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

void ExpectFilesGone(const std::string& folder) {
  for (const char* name : {"korvane5.mbx", "korvane-register.exe", "korvane-unregister.exe"})
    EXPECT_FALSE(FileExists(folder + "\\" + name)) << name;
  EXPECT_FALSE(FileExists(folder));
}

void DeleteKey(const std::string& path) {
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str())) << path;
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
    EXPECT_LT(place("InstallValidate"), place("RemoveExistingProducts"));
    EXPECT_LT(place("RemoveExistingProducts"), place("InstallInitialize"));
    EXPECT_LT(place("InstallInitialize"), place("UnregisterAddin"));
    EXPECT_LT(place("UnregisterAddin"), place("RemoveFiles"));
    if (std::string(name) == "korvane-5.0.msi") {
      EXPECT_LT(place("InstallFiles"), place("RegisterAddin"));
      EXPECT_LT(place("RegisterAddin"), place("InstallFinalize"));
    } else {
      EXPECT_EQ(sequence.size(), static_cast<size_t>(place("RegisterAddin")));
    }
    // Type 18 (a program installed by the package), in-script (0x400);
    // msidbCustomActionTypeNoImpersonate (0x800) would run it as SYSTEM.
    for (const std::string& type : Column(package, "SELECT `Type` FROM `CustomAction`", 1))
      EXPECT_EQ("1042", type);
  }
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
  outcome = InstallPackage("repair", "korvane-5.0.msi", " REINSTALL=ALL REINSTALLMODE=amus");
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

  const Outcome outcome = InstallPackage("install on a wrong-type marker", "korvane-5.0.msi");
  EXPECT_TRUE(outcome.exit_code == kInstallFailure || outcome.exit_code == kWineActionFailure)
      << outcome.exit_code;
  // Wine hands the program msiexec's standard output (README: on Windows
  // it reaches neither the log nor the user).
  EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", "Invalid data type for 'OrlindeKey'."));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(PerUserFolder());
  EXPECT_TRUE(InstalledVersions(kPerUserUpgradeCode).empty());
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

  // As Windows does at the user's next logon.
  outcome = TimedRun("StubPath at logon", "", stub);
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, folder), ReadTree());

  outcome = Msiexec("all-users uninstall", "/x \"" + Package("korvane-all-5.0.msi") + "\"");
  EXPECT_EQ(kSuccess, outcome.exit_code) << Visible(outcome.out);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(folder);
  EXPECT_TRUE(InstalledVersions(kAllUsersUpgradeCode).empty());
}

}  // namespace
}  // namespace e2e
