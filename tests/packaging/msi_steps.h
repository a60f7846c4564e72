// What the tests of the WiX sample share: the packages beside this program,
// msiexec run silently with a log kept for each step, the products it
// leaves installed, the files and the logs, and the fixture that starts and
// ends each test with none of the samples' products installed.
#ifndef KORVANE_TESTS_PACKAGING_MSI_STEPS_H_
#define KORVANE_TESTS_PACKAGING_MSI_STEPS_H_

#include <string>
#include <vector>

#include "install_checks.h"

namespace e2e {

constexpr const char* kPerUserUpgradeCode = "{B89A54A2-A281-48DC-8D39-C0231CBC8E11}";
constexpr const char* kAllUsersUpgradeCode = "{4C8C7253-8BF9-4882-BF44-7A324747D6D0}";
// Where the package keeps the folder chosen at install: under HKCU, or
// HKLM for the all-users variant.
constexpr const char* kPackageKey = "Software\\Korvane";

constexpr DWORD kSuccess = 0;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE
constexpr const char* kInstalledFiles[] = {"korvane5.mbx", "korvane-register.exe",
                                           "korvane-unregister.exe"};

// The file `name` among the packages beside this program.
std::string Package(const std::string& name);

// Where each step's log goes: beside the packages, named after the step.
std::string StepLogs();
std::string StepLog(const std::string& step);

// msiexec with `arguments`, silent, logging to the step's log.
Outcome Msiexec(const std::string& step, const std::wstring& arguments);
Outcome Msiexec(const std::string& step, const std::string& arguments);

// `options`: properties and msiexec's own options, each after a space.
Outcome InstallPackage(const std::string& step, const std::string& name, const std::wstring& options = L"");

// The versions of the products installed with this upgrade code.
std::vector<std::string> InstalledVersions(const char* upgrade_code);
// The product code of the one product installed with this upgrade code.
std::string ProductCode(const char* upgrade_code);

// The names that match `pattern` (a folder and a wildcard).
std::vector<std::string> Names(const std::string& pattern);
// What a folder holds, for a failure message.
std::string Listing(const std::string& folder);
void ExpectFilesGone(const std::string& folder);
void ExpectFilesPresent(const std::string& folder);

// One column of a query on a package's tables, row by row, as text.
std::vector<std::string> Column(const std::string& package, const std::string& query, int field);

// The log as Windows Installer writes it, in lines without their ends:
// UTF-16 after a byte order mark, else the ANSI code page (Wine's way).
std::vector<std::string> LogLines(const std::string& path);
// How often the program's two-line report stands in the log as two lines,
// one after the other.
int ReportsInLog(const std::vector<std::string>& lines, const std::string& class_name,
                 const std::string& message, const std::string& module = kRegister);
bool LogHolds(const std::vector<std::string>& lines, const std::string& line);

// Uninstalls every product named Korvane, whatever its upgrade code.
void UninstallKorvaneProducts();
// What the logs of the steps since the last RemoveStepLogs say beyond the
// routine: the programs' reports, the custom actions' lines, errors, and
// (on Windows) failed actions.
void PrintStepLogs();
void RemoveStepLogs();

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

}  // namespace e2e

#endif  // KORVANE_TESTS_PACKAGING_MSI_STEPS_H_
