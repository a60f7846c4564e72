// What the tests of the sample installers (NSIS and WiX) share: timed steps,
// the seeded tool lists and what an install leaves in them, and checks of
// files and keys.
#ifndef KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_
#define KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_

#include <string>

#include "../e2e/harness.h"
#include "../e2e/test_profiles.h"

namespace e2e {

std::string Environment(const char* name);
bool FileExists(const std::string& path);
bool KeyExists(HKEY root, const char* path);

// Deletes a key under HKCU, or another user's hive, with everything below
// it.
void DeleteKey(const std::string& path, HKEY root = HKEY_CURRENT_USER);

// A REG_SZ value, or "(missing)" / "(not REG_SZ)".
std::string TextValue(HKEY root, const char* path, const char* name);

// Runs one step of a test and prints how long it took and its exit status.
Outcome TimedRun(const std::string& step, const std::string& program,
                 const std::string& command_line);
Outcome TimedRun(const std::string& step, const std::wstring& program,
                 const std::wstring& command_line);

// %LOCALAPPDATA%\Programs\Korvane and Program Files\Korvane, as both
// samples name them.
std::string PerUserFolder();
std::string AllUsersFolder();

// Two releases with a tools key, another tool's entry, and a release
// without a tools key.
Tree SeedTree();

// A slot holding only an edition marker of the wrong type (REG_SZ). A run's
// sweep of that release deletes its edition's slots below it, then fails on
// it with status 1.
Values BadMarker();

// `tree` with the entry that version `version` (edition: its first digit)
// writes into each release that has a tools key.
Tree Registered(Tree tree, const std::string& folder, const std::string& version = "5.0");

// The line that both samples' per-machine variants have Windows run at each
// user's logon, as kept, or "(missing)"; and as it should read for
// `version` installed in `folder`.
std::string LogonLine();
std::string LogonLineFor(const std::string& folder, const std::string& version);

// The other users that the per-machine variants' tests give the machine,
// beside the session's: one with the seeded tool lists and one without any,
// both logged on, and one with tool lists who is not.
struct OtherUsers {
  // Their SIDs end in `first` and the two numbers after it.
  explicit OtherUsers(int first);
  // Prints the entries in each logged-on profile's tool lists after a step,
  // the session user's first, for the record: "[ entries ] <step>,
  // <profile>: 1000\tools\10000 Korvane 5.0, ...".
  void Record(const std::string& step) const;

  const TestProfile with_lists;
  const TestProfile without_lists;
  const TestProfile logged_off;
};

}  // namespace e2e

#endif  // KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_
