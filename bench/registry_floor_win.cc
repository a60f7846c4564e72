// The least a registration run can cost on a real registry: the registry
// calls the tool list update has to make, in its order, and no work of its
// own around them. It takes the tool's two arguments and leaves the same
// tool lists behind, so that the two can be timed against each other. It
// lists and deletes through the tool's own code, which makes only the
// registry calls the listing and the removal of a subtree need.
//   registry_floor.exe listing|probing <install folder> <version>
// `listing` sweeps the slots that the tools key lists, as the tool does;
// `probing` tries every slot number, as the tool did before.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "registry/key_handle.h"
#include "registry/key_tree.h"
#include "toollist/layout.h"

namespace {

bool SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool SetInteger(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

// The slot numbers among the tools key's subkeys, ascending, listed through
// the handle of the key test the way the tool lists them.
std::vector<int> ListedSlots(HKEY tools) {
  std::vector<int> slots;
  std::vector<korvane::RegName> names;
  korvane::ListSubkeys(tools, names);
  for (const korvane::RegName& name : names)
    if (const auto slot = korvane::SlotNumber(korvane::FromRegName(name))) slots.push_back(*slot);
  std::sort(slots.begin(), slots.end());
  return slots;
}

std::vector<int> EveryNumber() {
  std::vector<int> slots;
  for (int slot = korvane::kFirstSlot; slot < korvane::kEndSlot; ++slot) slots.push_back(slot);
  return slots;
}

// False when a marker cannot be read, as the tool would fail.
bool UpdateRelease(const char* release, DWORD edition, const std::string& folder,
                   const std::string& version, bool listing) {
  char path[MAX_PATH];
  const int tools_length = std::snprintf(path, sizeof path, "%s%s\\tools\\",
                                         korvane::kProfessionalPath + 1, release);
  char* number = path + tools_length;
  const std::size_t room = sizeof path - tools_length;
  HKEY probe = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &probe) != ERROR_SUCCESS)
    return true;
  const std::vector<int> slots = listing ? ListedSlots(probe) : EveryNumber();
  RegCloseKey(probe);

  // Whatever key is current when the release is done gets closed.
  korvane::KeyHandle current;
  for (const int slot : slots) {
    std::snprintf(number, room, "%d\\", slot);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
      continue;
    current.Reset(key);
    if (RegQueryValueExA(key, korvane::kMarkerValue, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      continue;
    DWORD marker = 0;
    DWORD type = 0;
    DWORD size = sizeof marker;
    if (RegQueryValueExA(key, korvane::kMarkerValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(&marker), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return false;
    if (marker != edition) continue;
    std::snprintf(number, room, "%d", slot);
    korvane::DeleteTree(HKEY_CURRENT_USER, korvane::RegText(path).get());
  }

  int slot = korvane::kFirstSlot;
  for (;; ++slot) {
    if (slot == korvane::kEndSlot) return true;
    std::snprintf(number, room, "%d\\", slot);
    const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &probe);
    if (rc == ERROR_FILE_NOT_FOUND) break;
    if (rc == ERROR_SUCCESS) RegCloseKey(probe);
  }
  HKEY entry = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &entry, nullptr) != ERROR_SUCCESS)
    return true;
  current.Reset(entry);
  return SetText(entry, korvane::kTitleValue, korvane::kTitlePrefix + version) &&
         SetText(entry, korvane::kDescriptionValue, korvane::kDescription) &&
         SetText(entry, korvane::kOwnerValue, korvane::kOwner) &&
         SetInteger(entry, korvane::kAutoloadValue, 0) &&
         SetText(entry, korvane::kLocationValue, folder + korvane::kProgramFile) &&
         SetInteger(entry, korvane::kMarkerValue, edition);
}

}  // namespace

int main(int argc, char** argv) {
  const bool listing = argc == 4 && std::strcmp(argv[1], "listing") == 0;
  if (argc != 4 || (!listing && std::strcmp(argv[1], "probing") != 0) || argv[3][0] < '0' ||
      argv[3][0] > '9') {
    std::fprintf(stderr, "usage: registry_floor listing|probing <install folder> <version>\n");
    return 2;
  }
  const DWORD edition = static_cast<DWORD>(argv[3][0] - '0');
  for (const char* release : korvane::kReleaseKeys) {
    if (!UpdateRelease(release, edition, argv[2], argv[3], listing)) {
      std::fprintf(stderr, "registry_floor: unreadable marker under release %s\n", release);
      return 1;
    }
  }
  return 0;
}
