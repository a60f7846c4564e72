// The NSIS sample installer (packaging/nsis), built beside this program, run
// silently on the registry of the Wine session, as a deployment would run it.
// Each step prints how long it took.
#include <chrono>
#include <iostream>
#include <string>

#include "../e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kActiveSetupKey =
    "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\"
    "{5B0E7C2A-93D4-4C61-8F0B-2E6A1D47C935}";
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane";

std::string Environment(const char* name) {
  char value[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A REG_SZ value, or "(missing)" / "(not REG_SZ)".
std::string TextValue(HKEY root, const char* path, const char* name) {
  char data[4096] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(missing)";
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "(missing)";
  if (type != REG_SZ || size == 0) return "(not REG_SZ)";
  return std::string(data, size - 1);
}

Outcome TimedRun(const std::string& step, const std::string& program,
                 const std::string& command_line) {
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = RunProgram(program, command_line);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << "[ figure ] " << step << ": " << took.count() << " ms, exit status "
            << outcome.exit_code << std::endl;
  return outcome;
}

struct Layout {
  std::string installer;   // beside this program, in nsis\.
  std::string folder;      // where it installs
};

Outcome Install(const Layout& setup, const std::string& step) {
  return TimedRun(step, setup.installer, "korvane-install.exe /S");
}

// _?= keeps the uninstaller in place, so that its end is the uninstall's end;
// it is the last item and takes the rest of the line, blanks included.
Outcome Uninstall(const Layout& setup, const std::string& step) {
  const std::string uninstaller = setup.folder + "\\uninstall.exe";
  return TimedRun(step, uninstaller, "\"" + uninstaller + "\" /S _?=" + setup.folder);
}

void ExpectFilesGone(const Layout& setup) {
  for (const char* name : {"korvane5.mbx", "korvane-register.exe", "korvane-unregister.exe"})
    EXPECT_FALSE(FileExists(setup.folder + "\\" + name)) << name;
}

// The uninstaller cannot remove itself while it runs in place.
void RemoveLeftUninstaller(const Layout& setup) {
  DeleteFileA((setup.folder + "\\uninstall.exe").c_str());
  RemoveDirectoryA(setup.folder.c_str());
}

// Two releases with a tools key, another tool's entry, and a release
// without a tools key.
Tree SeedTree() {
  Tree seed;
  seed.keys[Tools("1000")] = {};
  seed.keys[Slot("1500", "10000")] = OtherTool("Geocoder");
  seed.keys[Release("1100")] = {{"Version", Sz("11.0")}};
  return seed;
}

Tree Registered(Tree tree, const std::string& folder) {
  const Values entry = Entry("Korvane 5.0", folder + "\\korvane5.mbx", 5);
  tree.keys[Slot("1000", "10000")] = entry;
  tree.keys[Slot("1500", "10001")] = entry;
  return tree;
}

class Installer : public RegistryTest {
 protected:
  Layout PerUser() const {
    return {BesideThisProgram("nsis\\korvane-install.exe"),
            Environment("LOCALAPPDATA") + "\\Programs\\Korvane"};
  }
  Layout AllUsers() const {
    std::string program_files = Environment("ProgramW6432");
    if (program_files.empty()) program_files = Environment("ProgramFiles");
    return {BesideThisProgram("nsis\\korvane-install-all.exe"), program_files + "\\Korvane"};
  }
};

TEST_F(Installer, InstallsReinstallsAndUninstallsForTheCurrentUser) {
  const Layout setup = PerUser();
  ASSERT_EQ(std::string::npos, setup.folder.find('"')) << setup.folder;
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const Tree registered = Registered(seeded, setup.folder);

  Outcome outcome = Install(setup, "install");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  EXPECT_TRUE(FileExists(setup.folder + "\\korvane5.mbx"));
  EXPECT_EQ(setup.folder, TextValue(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation"));

  outcome = Install(setup, "install again");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());

  outcome = Uninstall(setup, "uninstall");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(setup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
  RemoveLeftUninstaller(setup);
}

TEST_F(Installer, FailsWithTheReportOnAWrongTypeMarker) {
  const Layout setup = PerUser();
  Tree seed = SeedTree();
  seed.keys[Slot("1000", "10000")] = OtherTool("Mapper", Sz("5"));
  WriteTree(seed);
  const Tree seeded = ReadTree();

  const Outcome outcome = Install(setup, "install on a wrong-type marker");
  EXPECT_EQ(2u, outcome.exit_code);
  const std::string why = "Korvane could not be registered with the host (status 1).\r\n";
  ASSERT_EQ(why, outcome.out.substr(0, why.size())) << Visible(outcome.out);
  EXPECT_TRUE(IsReport(outcome.out.substr(why.size()), "ERegistryException",
                       "Invalid data type for 'OrlindeKey'."));
  EXPECT_EQ(seeded, ReadTree());

  // The same marker stops the uninstaller, which then keeps the files.
  const Outcome refused = Uninstall(setup, "uninstall on a wrong-type marker");
  EXPECT_EQ(2u, refused.exit_code);
  EXPECT_NE(std::string::npos,
            refused.out.find("Korvane could not be removed from the host's tool lists (status 1)."))
      << Visible(refused.out);
  EXPECT_TRUE(FileExists(setup.folder + "\\korvane5.mbx"));

  ClearMapInfo();
  EXPECT_EQ(0u, Uninstall(setup, "uninstall after the repair").exit_code);
  ExpectFilesGone(setup);
  RemoveLeftUninstaller(setup);
}

TEST_F(Installer, AllUsersVariantLeavesTheRegistrationToActiveSetup) {
  const Layout setup = AllUsers();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();

  Outcome outcome = Install(setup, "all-users install");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ("5,0", TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "Version"));
  const std::string stub = TextValue(HKEY_LOCAL_MACHINE, kActiveSetupKey, "StubPath");
  EXPECT_EQ("\"" + setup.folder + "\\korvane-register.exe\" \"" + setup.folder + "\" 5.0", stub);

  // As Windows does at the user's next logon.
  outcome = TimedRun("StubPath at logon", "", stub);
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, setup.folder), ReadTree());

  outcome = Uninstall(setup, "all-users uninstall");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
  EXPECT_EQ(seeded, ReadTree());
  ExpectFilesGone(setup);
  RemoveLeftUninstaller(setup);
}

}  // namespace
}  // namespace e2e
