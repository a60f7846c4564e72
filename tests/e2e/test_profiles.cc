/*
 * Sets up made-up user profiles for end-to-end tests and removes them again. The constructor lists
 * an entry under the machine's profile list. Unless the state is kNoFolder, it also makes the
 * profile folder and a hive file built from a Tree. Only for kLoggedOn does it load that file
 * under HKEY_USERS and keep an open handle to it. The destructor undoes these steps in reverse.
 * LoadedByTheProgram reports the keys under HKEY_USERS whose names start with "korvane-".
 */
#include "test_profiles.h"

#include <stdexcept>

namespace e2e {

namespace {

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr wchar_t kProfiles[] = L"C:\\korvane-profiles";
constexpr wchar_t kScratch[] = L"korvane-test-hive";

// Turns any status other than ERROR_SUCCESS into an exception naming the failed step and its code,
// so a broken setup stops the test rather than letting it run on a half-made profile.
void Check(const std::string& what, LONG rc) {
  if (rc != ERROR_SUCCESS) throw std::runtime_error(what + " failed with error " + std::to_string(rc));
}

// The hive file: `tree` written into a scratch key of HKCU, which Wine then
// saves as a hive of its own.
void SaveHive(const Tree& tree, const std::wstring& file) {
  korvane::KeyHandle scratch;
  Check("RegCreateKeyExW scratch", RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &scratch.Out(), nullptr));
  WriteTree(tree, scratch.Get());
  // RegSaveKeyExW refuses to overwrite an existing file, so a file left from an earlier run is
  // deleted first.
  DeleteFileW(file.c_str());
  // The save's status is held back until the scratch key is closed and deleted, so HKCU is left
  // without the scratch key even when the save fails.
  const LONG saved = RegSaveKeyExW(scratch.Get(), file.c_str(), nullptr, REG_LATEST_FORMAT);
  scratch.Reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
  RegDeleteKeyW(HKEY_CURRENT_USER, kScratch);
  Check("RegSaveKeyExW", saved);
}

}  // namespace

// For example, TestSid(7) gives L"S-1-5-21-1000-2000-3000-7".
std::wstring TestSid(int number) { return L"S-1-5-21-1000-2000-3000-" + std::to_wstring(number); }

TestProfile::TestProfile(const std::wstring& list_key, const Tree& tree, State state)
    : list_key_(list_key), folder_(std::wstring(kProfiles) + L"\\" + list_key) {
  // As Windows writes it: to be expanded.
  const std::wstring listed = L"%SystemDrive%\\korvane-profiles\\" + list_key;
  korvane::KeyHandle entry;
  Check("RegCreateKeyExW profile list", RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kProfileList + list_key).c_str(), 0,
                                                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry.Out(), nullptr));
  // The size is in bytes and counts the terminating null: "ab" would give (2 + 1) * 2 = 6.
  Check("RegSetValueExW ProfileImagePath",
        RegSetValueExW(entry.Get(), L"ProfileImagePath", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(listed.c_str()),
                       static_cast<DWORD>((listed.size() + 1) * sizeof(wchar_t))));
  // A kNoFolder profile ends here, listed with neither a folder nor a hive file.
  if (state == State::kNoFolder) return;
  CreateDirectoryW(kProfiles, nullptr);
  CreateDirectoryW(folder_.c_str(), nullptr);
  SaveHive(tree, HiveFile());
  // A kLoggedOff profile ends here, with its hive only on disk.
  if (state != State::kLoggedOn) return;
  // The hive is loaded under the list key's own name, then opened into hive_; the destructor
  // unloads only when hive_ holds a handle.
  Check("RegLoadKeyW", RegLoadKeyW(HKEY_USERS, list_key_.c_str(), HiveFile().c_str()));
  Check("RegOpenKeyExW hive", RegOpenKeyExW(HKEY_USERS, list_key_.c_str(), 0, KEY_ALL_ACCESS, &hive_.Out()));
}

TestProfile::~TestProfile() {
  if (hive_.Get()) {
    // The object's own handle into the hive is closed before the unload, since the hive is still
    // in use while that key is open.
    hive_.Reset();
    RegUnLoadKeyW(HKEY_USERS, list_key_.c_str());
  }
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kProfileList + list_key_).c_str());
  DeleteFileW(HiveFile().c_str());
  RemoveDirectoryW(folder_.c_str());
  // This only succeeds once the shared folder is empty, so it stays while another profile's folder
  // is still in it.
  RemoveDirectoryW(kProfiles);
}

std::string TestProfile::Shown() const {
  // Each UTF-16 unit is narrowed to one char, which keeps the text intact only for ASCII keys.
  const std::string key(list_key_.begin(), list_key_.end());  // ASCII
  return "'C:\\korvane-profiles\\" + key + "' (" + key + ")";
}

std::vector<std::string> LoadedByTheProgram() {
  std::vector<std::string> loaded;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    // The loop ends on any failure, ERROR_NO_MORE_ITEMS included; length is reset on each pass
    // because the call overwrites it with the name's length.
    if (RegEnumKeyExA(HKEY_USERS, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string key(name, length);
    // rfind starting at position 0 only matches at the start, so it works as a prefix test.
    if (key.rfind("korvane-", 0) == 0) loaded.push_back(key);
  }
  return loaded;
}

}  // namespace e2e
