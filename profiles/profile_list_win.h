// The machine's user profiles, as Windows lists them: one key for each user
// under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList, named
// by the user's SID, whose ProfileImagePath names the profile's folder and
// so its hive file, NTUSER.DAT.
#ifndef KORVANE_PROFILES_PROFILE_LIST_WIN_H_
#define KORVANE_PROFILES_PROFILE_LIST_WIN_H_

#include <string>
#include <vector>

namespace korvane {

struct Profile {
  std::wstring sid;     // as text, S-1-5-21-...
  std::wstring folder;  // environment strings expanded
  std::wstring HiveFile() const { return folder + L"\\NTUSER.DAT"; }
  // How a report names the profile: 'C:\Users\anna' (S-1-5-21-...).
  std::string Shown() const;
};

// Every profile in the list's order. A key whose name is no SID (the
// "<SID>.bak" that Windows keeps of a profile it could not load) or that
// names no folder is left out: it is no user's profile. Raises
// ERegistryException when the list cannot be read.
std::vector<Profile> MachineProfiles();

}  // namespace korvane

#endif  // KORVANE_PROFILES_PROFILE_LIST_WIN_H_
