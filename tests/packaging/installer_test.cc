// The NSIS sample installer (packaging/nsis), built beside this program, run
// silently on the registry of the Wine session, as a deployment would run it.
// Each step prints how long it took.
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "install_checks.h"
#include "../e2e/test_profiles.h"

namespace e2e {
namespace {

constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane";

struct Layout {
  std::string installer;   // beside this program, in nsis\.
  std::string folder;      // where it installs
};

Outcome Install(const Layout& setup, const std::string& step) {
  return TimedRun(step, setup.installer, "\"" + setup.installer + "\" /S");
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

class Installer : public RegistryTest {
 protected:
  Layout PerUser(const std::string& installer = "korvane-install.exe") const {
    return {BesideThisProgram("nsis\\" + installer), PerUserFolder()};
  }
  Layout AllUsers(const std::string& installer = "korvane-install-all.exe") const {
    return {BesideThisProgram("nsis\\" + installer), AllUsersFolder()};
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

// A folder outside the ANSI code page, such as one under a user's name in
// another script: the entries name it whole, and the uninstaller finds them.
TEST_F(Installer, FolderOutsideTheCodePageReachesTheEntries) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const std::wstring folder = L"C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\Korvane";
  const std::wstring installer = Wide(BesideThisProgram("nsis\\korvane-install.exe"));

  Outcome outcome = RunProgramWide(installer, L"\"" + installer + L"\" /S /D=" + folder);
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  for (const auto& [release, slot] : {std::pair{"1000", "10000"}, std::pair{"1500", "10001"}})
    EXPECT_EQ(folder + L"\\korvane5.mbx", ReadWideString(Wide(Slot(release, slot)), L"Location"))
        << release;

  const std::wstring uninstaller = folder + L"\\uninstall.exe";
  outcome = RunProgramWide(uninstaller, L"\"" + uninstaller + L"\" /S _?=" + folder);
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  DeleteFileW(uninstaller.c_str());
  RemoveDirectoryW(folder.c_str());
}

// The folder the Uninstall key names, and where the entries point.
std::wstring InstalledFolder() {
  return ReadWideString(Wide(kUninstallKey), L"InstallLocation").value_or(L"(missing)");
}
std::wstring EntryFolder() {
  const std::wstring location = ReadWideString(Wide(Slot("1000", "10000")), L"Location").value_or(L"(missing)");
  return location.substr(0, location.rfind(L'\\'));
}

// An upgrade started without /D= goes into the installed version's folder,
// also one outside the ANSI code page. An uninstaller left in a folder that
// a later install did not use removes its own files, not the entries or the
// Uninstall key of the version installed elsewhere.
TEST_F(Installer, UpgradesKeepToTheInstalledFolderAndALeftUninstallerToItsOwn) {
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const std::wstring parent = L"C:\\Za\u017c\u00f3\u0142\u0107 \u0414\u043c\u0438\u0442\u0440\u0438\u0439 \u6f22\u5b57";
  const std::wstring first = parent + L"\\Korvane";
  const std::wstring second = L"C:\\Korvane elsewhere";
  const std::wstring setup_5 = Wide(BesideThisProgram("nsis\\korvane-install.exe"));
  const std::wstring setup_6 = Wide(BesideThisProgram("nsis\\korvane-install-6.0.exe"));
  const auto run = [](const std::string& step, const std::wstring& program, const std::wstring& options) {
    const Outcome outcome = TimedRun(step, program, L"\"" + program + L"\" /S" + options);
    EXPECT_EQ(0u, outcome.exit_code) << step << ": " << Visible(outcome.out);
  };

  run("install 5.0 into a folder outside the code page", setup_5, L" /D=" + first);
  run("upgrade to 6.0 without /D=", setup_6, L"");
  EXPECT_EQ(first, InstalledFolder());
  EXPECT_EQ(first, EntryFolder());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(PerUserFolder().c_str()));

  // 6.0 again, moved by /D=: its files and uninstall.exe stay in the first
  // folder, listed nowhere.
  run("install 6.0 into another folder", setup_6, L" /D=" + second);
  const Tree moved = ReadTree();
  EXPECT_EQ(second, EntryFolder());
  const std::wstring left = first + L"\\uninstall.exe";
  run("the left uninstaller", left, L" _?=" + first);
  EXPECT_EQ(moved, ReadTree());
  EXPECT_EQ(second, InstalledFolder());
  EXPECT_EQ("6.0", TextValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((first + L"\\korvane5.mbx").c_str()));

  const std::wstring uninstaller = second + L"\\uninstall.exe";
  run("uninstall 6.0", uninstaller, L" _?=" + second);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
  for (const std::wstring& folder : {first, second, Wide(PerUserFolder())}) {
    DeleteFileW((folder + L"\\uninstall.exe").c_str());
    RemoveDirectoryW(folder.c_str());
  }
  RemoveDirectoryW(parent.c_str());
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

TEST_F(Installer, UpgradeToAnotherEditionRemovesTheInstalledEditionsEntries) {
  const Layout setup = PerUser();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();

  EXPECT_EQ(0u, Install(setup, "install 5.0").exit_code);
  EXPECT_EQ(Registered(seeded, setup.folder), ReadTree());

  const Outcome outcome = Install(PerUser("korvane-install-6.0.exe"), "upgrade to 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, setup.folder, "6.0"), ReadTree());
  EXPECT_EQ("6.0", TextValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion"));

  EXPECT_EQ(0u, Uninstall(setup, "uninstall 6.0").exit_code);
  EXPECT_EQ(seeded, ReadTree());
  RemoveLeftUninstaller(setup);
}

// What an install leaves in its folder, uninstall.exe (which holds the
// version it removes) included: each file's size and a hash of its bytes.
std::map<std::string, std::string> FolderFiles(const Layout& setup) {
  std::map<std::string, std::string> files;
  for (const char* name :
       {"korvane5.mbx", "korvane-register.exe", "korvane-unregister.exe", "uninstall.exe"}) {
    std::ifstream file(setup.folder + "\\" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// The installed edition's entries go before anything of the installed
// version changes: when korvane-unregister fails, the installer stops and
// that version stays as it was, and once the fault is mended an upgrade
// leaves no entry of it behind. The fault is in 1100, between 5.0's
// entries in 1000 and 1500 and above its entry in 1100: korvane-unregister
// fails having removed none of them, in the upgrade as in the uninstall.
TEST_F(Installer, AFailedUpgradeLeavesTheInstalledVersionAsItWas) {
  const Layout setup = PerUser();
  const Layout upgrade = PerUser("korvane-install-6.0.exe");
  Tree seeded = SeedTree();
  seeded.keys[Tools("1100")] = {};
  WriteTree(seeded);
  seeded = ReadTree();
  ASSERT_EQ(0u, Install(setup, "install 5.0").exit_code);
  ASSERT_EQ("Korvane 5.0", TextValue(HKEY_CURRENT_USER, Slot("1100", "10000").c_str(), "Title"));
  Tree marker;
  marker.keys[Slot("1100", "10009")] = BadMarker();
  WriteTree(marker);
  const Tree installed = ReadTree();
  const std::map<std::string, std::string> files = FolderFiles(setup);

  Outcome outcome = Install(upgrade, "upgrade to 6.0 on a bad marker in 1100");
  EXPECT_EQ(2u, outcome.exit_code) << Visible(outcome.out);
  const std::string why = "Korvane 5.0 could not be removed from the host's tool lists (status 1).\r\n";
  ASSERT_EQ(why, outcome.out.substr(0, why.size())) << Visible(outcome.out);
  EXPECT_TRUE(IsReport(outcome.out.substr(why.size()), "ERegistryException",
                       "Invalid data type for 'OrlindeKey'.", kUnregister));
  EXPECT_EQ(installed, ReadTree());
  EXPECT_EQ("5.0", TextValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion"));
  EXPECT_EQ("Korvane 5.0", TextValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayName"));
  EXPECT_EQ(files, FolderFiles(setup));

  // The same fault stops 5.0's uninstaller, which leaves every entry too.
  outcome = Uninstall(setup, "uninstall 5.0 on a bad marker in 1100");
  EXPECT_EQ(2u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(installed, ReadTree());
  EXPECT_EQ(files, FolderFiles(setup));

  // The marker's slot goes, and 6.0 registers in 1100 too.
  DeleteKey(Slot("1100", "10009"));
  Tree upgraded = Registered(seeded, setup.folder, "6.0");
  upgraded.keys[Slot("1100", "10000")] = Entry("Korvane 6.0", setup.folder + "\\korvane5.mbx", 6);
  outcome = Install(upgrade, "upgrade to 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(upgraded, ReadTree());
  EXPECT_EQ("6.0", TextValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion"));

  outcome = Uninstall(setup, "uninstall 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  RemoveLeftUninstaller(setup);
}

// Once korvane-unregister.exe is gone, an uninstall that stopped would stop
// every later one too: it removes what it can and says what may be left.
TEST_F(Installer, UninstallsWhatItCanWithoutTheUnregisterProgram) {
  const Layout setup = PerUser();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const Tree registered = Registered(seeded, setup.folder);
  const std::string told =
      "korvane-unregister.exe is missing: entries of Korvane 5.0 may be left in the host's "
      "tool lists.\r\nTo remove them, install Korvane 5.0 again and uninstall it, or run "
      "korvane-unregister.exe 5.0.\r\n";

  EXPECT_EQ(0u, Install(setup, "install").exit_code);
  ASSERT_TRUE(DeleteFileA((setup.folder + "\\korvane-unregister.exe").c_str()));
  Outcome outcome = Uninstall(setup, "uninstall without korvane-unregister.exe");
  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ(told, outcome.out) << Visible(outcome.out);
  EXPECT_EQ(registered, ReadTree());
  ExpectFilesGone(setup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));

  outcome = Uninstall(setup, "second uninstall");
  EXPECT_EQ(0u, outcome.exit_code);
  EXPECT_EQ(told, outcome.out) << Visible(outcome.out);
  RemoveLeftUninstaller(setup);
}

// Every user profile of the machine, logged on or not, gains the entries at
// install, trades them for the new version's at an upgrade and loses them
// at the uninstall; a user whose tool list the host makes after the install
// is registered by the logon run. Under Wine the profiles compared are the
// logged-on ones (see the end-to-end tests).
TEST_F(Installer, AllUsersVariantUpdatesEveryProfileAndLaterToolListsAtLogon) {
  const Layout setup = AllUsers();
  const OtherUsers others(1201);
  const Tree seeded = others.with_lists.ReadTree();

  // The session's user has no tool list yet.
  Outcome outcome = Install(setup, "all-users install 5.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  others.Record("install 5.0");
  EXPECT_EQ(Registered(seeded, setup.folder), others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_EQ(LogonLineFor(setup.folder, "5.0"), LogonLine());

  // The host makes the session user's tool lists; Windows runs the line at
  // the user's next logon.
  WriteTree(SeedTree());
  outcome = TimedRun("logon run", "", LogonLine());
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  others.Record("logon after the host made the session user's tool lists");
  EXPECT_EQ(Registered(seeded, setup.folder), ReadTree());

  outcome = Install(AllUsers("korvane-install-all-6.0.exe"), "all-users upgrade to 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  others.Record("upgrade to 6.0");
  EXPECT_EQ(Registered(seeded, setup.folder, "6.0"), ReadTree());
  EXPECT_EQ(Registered(seeded, setup.folder, "6.0"), others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_EQ(LogonLineFor(setup.folder, "6.0"), LogonLine());

  outcome = Uninstall(setup, "all-users uninstall 6.0");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  others.Record("uninstall 6.0");
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, others.with_lists.ReadTree());
  EXPECT_EQ(Tree{}, others.without_lists.ReadTree());
  EXPECT_EQ("(missing)", LogonLine());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  ExpectFilesGone(setup);
  EXPECT_FALSE(FileExists(setup.folder + "\\korvane-all-users.exe"));
  EXPECT_TRUE(LoadedByTheProgram().empty());
  RemoveLeftUninstaller(setup);
}

// A profile with a marker of the wrong type fails the install (status 2,
// with the report that names it) after the other profiles are registered.
// Installed, it fails an upgrade to 6.0, which leaves it as it was and 5.0
// installed with its logon run, which writes back the entries of the other
// profiles at their next logon; and the uninstall, which keeps the files.
// Once the marker is gone the uninstall leaves no entry in any profile.
TEST_F(Installer, AllUsersVariantReportsTheProfilesThatFailed) {
  const Layout setup = AllUsers();
  WriteTree(SeedTree());
  const Tree seeded = ReadTree();
  const TestProfile failing(TestSid(1201), SeedTree(), TestProfile::State::kLoggedOn);
  Tree marker;
  marker.keys[Slot("1500", "10009")] = BadMarker();
  WriteTree(marker, failing.Hive());

  Outcome outcome = Install(setup, "all-users install, one profile with a bad marker in 1500");
  EXPECT_EQ(2u, outcome.exit_code);
  const std::string failed = "1 of 2 profiles failed: " + failing.Shown() + ": Invalid data type for 'OrlindeKey'.";
  std::string why = "Korvane could not be registered with the host for every user (status 1).\r\n";
  ASSERT_EQ(why, outcome.out.substr(0, why.size())) << Visible(outcome.out);
  EXPECT_TRUE(IsReport(outcome.out.substr(why.size()), "ERegistryException", failed, "korvane-all-users.exe"));
  EXPECT_EQ(Registered(seeded, setup.folder), ReadTree());
  EXPECT_EQ("(missing)", LogonLine());

  DeleteKey(Slot("1500", "10009"), failing.Hive());
  ASSERT_EQ(0u, Install(setup, "all-users install 5.0").exit_code);
  WriteTree(marker, failing.Hive());
  const Tree left = failing.ReadTree();
  outcome = Install(AllUsers("korvane-install-all-6.0.exe"), "all-users upgrade to 6.0 on a bad marker in 1500");
  EXPECT_EQ(2u, outcome.exit_code);
  why = "Korvane 5.0 could not be removed from the host's tool lists (status 1).\r\n";
  ASSERT_EQ(why, outcome.out.substr(0, why.size())) << Visible(outcome.out);
  EXPECT_TRUE(IsReport(outcome.out.substr(why.size()), "ERegistryException", failed, "korvane-all-users.exe"));
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(left, failing.ReadTree());
  EXPECT_EQ("5.0", TextValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"));
  EXPECT_EQ(LogonLineFor(setup.folder, "5.0"), LogonLine());
  outcome = TimedRun("the session user's next logon", "", LogonLine());
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(Registered(seeded, setup.folder), ReadTree());

  outcome = Uninstall(setup, "all-users uninstall on a bad marker in 1500");
  EXPECT_EQ(2u, outcome.exit_code);
  EXPECT_NE(std::string::npos,
            outcome.out.find("Korvane could not be removed from the host's tool lists of every user (status 1)."))
      << Visible(outcome.out);
  EXPECT_TRUE(FileExists(setup.folder + "\\korvane-all-users.exe"));
  EXPECT_EQ(LogonLineFor(setup.folder, "5.0"), LogonLine());

  DeleteKey(Slot("1500", "10009"), failing.Hive());
  outcome = Uninstall(setup, "all-users uninstall");
  EXPECT_EQ(0u, outcome.exit_code) << Visible(outcome.out);
  EXPECT_EQ(seeded, ReadTree());
  EXPECT_EQ(seeded, failing.ReadTree());
  ExpectFilesGone(setup);
  RemoveLeftUninstaller(setup);
}

}  // namespace
}  // namespace e2e
