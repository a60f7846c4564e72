// Other users' profiles, for the tests of korvane-all-users. Wine has one
// profile, the session's user; each of these adds an entry to the machine's
// profile list whose folder holds a hive file that Wine's RegSaveKeyExW
// wrote, in Wine's own format, and that its RegLoadKeyW loads. All of it
// goes with the object.
#ifndef KORVANE_TESTS_E2E_TEST_PROFILES_H_
#define KORVANE_TESTS_E2E_TEST_PROFILES_H_

#include <string>
#include <vector>

#include "harness.h"
#include "profiles/hive_privileges_win.h"
#include "registry/key_handle.h"

namespace e2e {

// A made-up SID: S-1-5-21-1000-2000-3000-<number>.
std::wstring TestSid(int number);

class TestProfile {
 public:
  enum class State {
    kLoggedOn,   // its hive loaded under HKEY_USERS\<SID>, as Windows does at logon
    kLoggedOff,  // its hive in its file alone
    kNoFolder,   // listed, but its folder is gone
  };
  // `list_key` names the profile list's key: the SID, or another name
  // Windows may leave there. `tree` is what the hive holds below
  // SOFTWARE\MapInfo, as ReadTree gives it.
  TestProfile(const std::wstring& list_key, const Tree& tree, State state);
  ~TestProfile();
  TestProfile(const TestProfile&) = delete;
  TestProfile& operator=(const TestProfile&) = delete;

  std::wstring HiveFile() const { return folder_ + L"\\NTUSER.DAT"; }
  // As the reports name it: 'C:\korvane-profiles\<key>' (<key>).
  std::string Shown() const;
  // The hive of a profile that is logged on, and its tool lists.
  HKEY Hive() const { return hive_.Get(); }
  Tree ReadTree() const { return e2e::ReadTree(hive_.Get()); }

 private:
  const korvane::HivePrivileges privileges_;
  std::wstring list_key_;
  std::wstring folder_;
  korvane::KeyHandle hive_;
};

// The keys of HKEY_USERS that korvane-all-users loads hives under; none is
// left once a run has ended.
std::vector<std::string> LoadedByTheProgram();

}  // namespace e2e

#endif  // KORVANE_TESTS_E2E_TEST_PROFILES_H_
