/*
 * Runs msiexec silently for each test step, keeping one verbose log per step in a folder beside
 * the packages, and reads back what the steps leave behind: the products installed under an
 * upgrade code, the files in a folder, columns of a package's tables and the lines of the logs.
 * LogLines decodes a log into lines, which ReportsInLog, LogHolds and PrintStepLogs then search.
 * Msiexec removes a step's old log before each run. PrintStepLogs shows the logs left since
 * RemoveStepLogs, without the lines RoutineLogLine drops.
 */
#include "msi_steps.h"

#include <msi.h>
#include <msiquery.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

namespace e2e {

namespace {

// A line every log has, which tells nothing of what went wrong.
bool RoutineLogLine(const std::string& line) {
  if (line.empty() || std::isdigit(static_cast<unsigned char>(line[0]))) return true;
  // This check comes after the digit check but before the prefixes, so an "Action" line that
  // reports a failed action is still printed.
  if (line.find("Return value 3.") != std::string::npos) return false;
  for (const char* start : {"Action", "Property", "File:", "Key:", "Feature:", "Message type", "===", "Found application"})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace

std::string Package(const std::string& name) { return BesideThisProgram("msi\\" + name); }

std::string StepLogs() { return Package("steps"); }

std::string StepLog(const std::string& step) {
  std::string name;
  // Every character other than a letter, digit or dot becomes a dash, so "upgrade to 5.1" gives
  // "upgrade-to-5.1.log".
  for (const char c : step) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
  return StepLogs() + "\\" + name + ".log";
}

Outcome Msiexec(const std::string& step, const std::wstring& arguments) {
  const std::string log = StepLog(step);
  // The folder may already exist, and the result is ignored either way. Deleting the log first
  // means a step repeated under the same name, as in the tests' loops, starts a fresh log.
  CreateDirectoryA(StepLogs().c_str(), nullptr);
  DeleteFileA(log.c_str());
  return TimedRun(step, L"", L"msiexec " + arguments + L" /qn /l*v \"" + Wide(log) + L"\"");
}

Outcome Msiexec(const std::string& step, const std::string& arguments) {
  return Msiexec(step, Wide(arguments));
}

Outcome InstallPackage(const std::string& step, const std::string& name,
                       const std::wstring& options) {
  return Msiexec(step, L"/i \"" + Wide(Package(name)) + L"\"" + options);
}

std::vector<std::string> InstalledVersions(const char* upgrade_code) {
  std::vector<std::string> versions;
  char product[39];
  // The index counts up until the call stops returning success, for example when no more products
  // remain. The buffer of 39 holds a braced GUID of 38 characters plus its terminator.
  for (DWORD i = 0; MsiEnumRelatedProductsA(upgrade_code, 0, i, product) == ERROR_SUCCESS; ++i) {
    char version[64] = {};
    DWORD size = sizeof version;
    MsiGetProductInfoA(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    // On success, size comes back as the length without the terminator, so the string holds only
    // the version.
    versions.emplace_back(version, size);
  }
  return versions;
}

std::string ProductCode(const char* upgrade_code) {
  char product[39] = {};
  // Only index 0 is read. If no product is installed, the expectation fails and an empty string is
  // returned.
  EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS), MsiEnumRelatedProductsA(upgrade_code, 0, 0, product));
  return product;
}

std::vector<std::string> Names(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found = {};
  const HANDLE first = FindFirstFileA(pattern.c_str(), &found);
  // When nothing matches, the result is an empty list. Past this point, the unique_ptr closes the
  // search on every path, and do-while keeps the entry FindFirstFileA has already filled.
  if (first == INVALID_HANDLE_VALUE) return names;
  const std::unique_ptr<void, decltype(&FindClose)> search(first, &FindClose);
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search.get(), &found));
  return names;
}

std::string Listing(const std::string& folder) {
  std::string listing;
  for (const std::string& name : Names(folder + "\\*")) listing += " " + name;
  return listing;
}

void ExpectFilesGone(const std::string& folder) {
  for (const char* name : kInstalledFiles) EXPECT_FALSE(FileExists(folder + "\\" + name)) << name;
  // The folder itself must be gone as well, and the listing shows what is keeping it.
  EXPECT_FALSE(FileExists(folder)) << folder << " holds:" << Listing(folder);
}

void ExpectFilesPresent(const std::string& folder) {
  for (const char* name : kInstalledFiles) EXPECT_TRUE(FileExists(folder + "\\" + name)) << name;
}

std::vector<std::string> Column(const std::string& package, const std::string& query, int field) {
  std::vector<std::string> texts;
  MSIHANDLE database = 0;
  if (MsiOpenDatabaseA(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS)
    return texts;
  MSIHANDLE view = 0;
  // If opening or executing the view fails, the result is empty. The database handle is still
  // closed below.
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


std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text = bytes;
  // A log that starts with the bytes FF FE is UTF-16 and is converted to the ANSI code page. The
  // resize keeps only the count of bytes WideCharToMultiByte wrote.
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    const std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / sizeof(wchar_t));
    text.assign(wide.size() * 2 + 1, '\0');
    text.resize(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr, nullptr));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The text is split at '\n' and a trailing '\r' is dropped. A last line with no line end is
  // still kept, and a final newline adds no empty line.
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

int ReportsInLog(const std::vector<std::string>& lines, const std::string& class_name,
                 const std::string& message, const std::string& module) {
  int reports = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (IsReport(lines[i] + "\n" + lines[i + 1] + "\r\n", class_name, message, module)) ++reports;
  return reports;
}

bool LogHolds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void UninstallKorvaneProducts() {
  // A marker of the wrong type would fail the uninstall.
  ClearMapInfo();
  std::vector<std::string> products;
  char product[39];
  // The product codes are collected first and uninstalled afterwards, so removing products does
  // not disturb the enumeration's indexes.
  for (DWORD i = 0; MsiEnumProductsA(i, product) == ERROR_SUCCESS; ++i) {
    char name[256] = {};
    DWORD size = sizeof name;
    if (MsiGetProductInfoA(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, name, &size) ==
            ERROR_SUCCESS &&
        std::string(name, size).rfind("Korvane ", 0) == 0)
      products.emplace_back(product);
  }
  // Each uninstall's status is ignored, and each writes to the same "clean-up" log.
  for (const std::string& code : products) Msiexec("clean-up", "/x " + code);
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

}  // namespace e2e
