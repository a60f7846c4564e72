// What the tests of the sample installers (NSIS and WiX) share: timed steps,
// the seeded tool lists and what an install leaves in them, and checks of
// files and keys.
#ifndef KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_
#define KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_

#include <string>

#include "../e2e/harness.h"

namespace e2e {

std::string Environment(const char* name);
bool FileExists(const std::string& path);
bool KeyExists(HKEY root, const char* path);

// Deletes a key under HKCU with everything below it.
void DeleteKey(const std::string& path);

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

// Prints our entries in a profile's tool lists after a step, for the
// record: "[ entries ] <step>, <profile>: 1000\10000 Korvane 5.0, ...".
void PrintEntries(const std::string& step, const std::string& profile, const Tree& tree);

}  // namespace e2e

#endif  // KORVANE_TESTS_PACKAGING_INSTALL_CHECKS_H_
