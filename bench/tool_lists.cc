/*
 * Seeds each release's tool list key under HKEY_CURRENT_USER with made-up slots, and fingerprints
 * what is there afterwards. AddToolList creates a release's tools key, and AddSlot fills each
 * numbered slot with a title, description, owner, autoload flag, location and, for some indexes,
 * an edition marker. SeedToolLists and SeedOtherTools first clear every release through
 * RemoveToolLists. ToolListDigest walks the same keys read-only and folds slot names and six entry
 * values into one 64-bit hash. Any failed registry write while seeding throws std::runtime_error
 * through Check.
 */
#include "bench/tool_lists.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "registry/key_handle.h"
#include "registry/registry.h"
#include "registry/winreg_api.h"
#include "toollist/layout.h"

namespace bench {

namespace {

constexpr std::int32_t kThisEdition = 5;
constexpr std::int32_t kOtherEdition = 4;

// Turns a nonzero Win32 status into std::runtime_error naming the step and the code, so seeding
// stops at the first failed call.
void Check(LONG rc, const std::string& what) {
  if (rc != ERROR_SUCCESS)
    throw std::runtime_error(what + " failed with error " + std::to_string(rc));
}

// Registry paths below HKEY_CURRENT_USER take no leading backslash.
std::string ToolsKeyName(const char* release) {
  return korvane::ToolsPath(release).substr(1);
}

void SetText(HKEY key, const char* name, const std::string& text) {
  // The size counts the terminating null, so text of n characters stores n+1 bytes.
  Check(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)),
        std::string("setting ") + name);
}

void SetInteger(HKEY key, const char* name, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Bytes are laid out least significant first, the REG_DWORD layout, whatever the host order: 5
  // becomes 05 00 00 00.
  const BYTE bytes[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                         static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
  Check(RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4), std::string("setting ") + name);
}

void AddSlot(HKEY tools, int index, bool ours_among_them) {
  korvane::KeyHandle slot;
  // Slot key names are decimal numbers counting up from kFirstSlot, so index 0 is named kFirstSlot
  // itself.
  const std::string name = std::to_string(korvane::kFirstSlot + index);
  Check(RegCreateKeyExA(tools, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &slot.Out(), nullptr),
        "creating slot " + name);
  SetText(slot.Get(), korvane::kTitleValue, "Bench tool " + name);
  SetText(slot.Get(), korvane::kDescriptionValue, "Another add-in's entry");
  SetText(slot.Get(), korvane::kOwnerValue, korvane::kOwner);
  SetInteger(slot.Get(), korvane::kAutoloadValue, 1);
  SetText(slot.Get(), korvane::kLocationValue, "C:\\Tools\\tool" + name + ".mbx");
  // Within each block of ten, index 3 gets this edition's marker (only when ours_among_them) and
  // index 6 the other edition's. With 25 slots, indexes 3, 13 and 23 get 5, indexes 6 and 16 get
  // 4, and the other 20 get no marker value.
  if (ours_among_them && index % 10 == 3) SetInteger(slot.Get(), korvane::kMarkerValue, kThisEdition);
  if (index % 10 == 6) SetInteger(slot.Get(), korvane::kMarkerValue, kOtherEdition);
}

std::uint64_t Mix(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // An FNV-1a step: xor in each byte, then multiply by the 64-bit FNV prime.
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

std::uint64_t MixText(std::uint64_t hash, const std::string& text) {
  // The trailing null is mixed too, so that "ab" then "c" hashes differently from "a" then "bc".
  return Mix(hash, text.c_str(), text.size() + 1);
}

std::uint64_t MixValue(std::uint64_t hash, HKEY key, const char* name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first query only asks for the size. A missing value folds in "-" and an unreadable one
  // "?", so either still changes the digest rather than being skipped.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return MixText(hash, "-");
  std::vector<BYTE> data(size);
  if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return MixText(hash, "?");
  // The type is mixed before the data, so the same bytes stored under another type give another
  // digest.
  hash = Mix(hash, &type, sizeof type);
  return Mix(hash, data.data(), size);
}

void AddToolList(const char* release, int slots, bool ours_among_them) {
  korvane::KeyHandle tools;
  Check(RegCreateKeyExA(HKEY_CURRENT_USER, ToolsKeyName(release).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &tools.Out(), nullptr),
        "creating the tools key of " + std::string(release));
  for (int index = 0; index < slots; ++index) AddSlot(tools.Get(), index, ours_among_them);
}

}  // namespace

void RemoveToolLists() {
  korvane::TRegistry registry;
  for (const char* release : korvane::kReleaseKeys) {
    std::string tools = korvane::ToolsPath(release);
    tools.pop_back();  // the key itself, not a path into it
    registry.DeleteKey(tools);
  }
}

void SeedToolLists(int slots) {
  // Clearing first means that slots above the new count, left by an earlier and larger seed, do
  // not remain.
  RemoveToolLists();
  for (const char* release : korvane::kReleaseKeys) AddToolList(release, slots, true);
}

void SeedOtherTools(int slots) {
  RemoveToolLists();
  // Only the first release key gets a list. Its slots never carry edition 5, only the edition 4
  // markers at index % 10 == 6.
  AddToolList(korvane::kReleaseKeys[0], slots, false);
}

std::uint64_t ToolListDigest() {
  // The 64-bit FNV-1a offset basis.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  constexpr std::array<const char*, 6> kEntryValues = {
      korvane::kTitleValue,    korvane::kDescriptionValue, korvane::kOwnerValue,
      korvane::kAutoloadValue, korvane::kLocationValue,    korvane::kMarkerValue};
  for (const char* release : korvane::kReleaseKeys) {
    // The release name is mixed even when its key is absent, so an absent tools key and one with
    // no slots contribute the same.
    hash = MixText(hash, release);
    korvane::KeyHandle tools;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ToolsKeyName(release).c_str(), 0, KEY_READ,
                      &tools.Out()) != ERROR_SUCCESS)
      continue;
    for (DWORD index = 0;; ++index) {
      char name[256];
      DWORD size = sizeof name;
      // Any failure stops the walk for this release, not only reaching the end of the list.
      if (RegEnumKeyExA(tools.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      // After the call, size holds the name's length without its null.
      hash = MixText(hash, std::string(name, size));
      korvane::KeyHandle slot;
      // A slot that cannot be opened still counts through its name, mixed above.
      if (RegOpenKeyExA(tools.Get(), name, 0, KEY_READ, &slot.Out()) != ERROR_SUCCESS) continue;
      for (const char* value : kEntryValues) hash = MixValue(hash, slot.Get(), value);
    }
  }
  return hash;
}

}  // namespace bench
