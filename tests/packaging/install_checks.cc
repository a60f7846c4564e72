/*
 * Helpers for end-to-end installer checks on Windows. They read environment variables, files, keys
 * and text values, and run a program while printing its time and exit status. They also build the
 * registry trees and logon line that a check expects, and print per-profile entries. OtherUsers
 * sets up three test profiles: one logged on with the seed tree, one logged on with an empty tree,
 * and one logged off with the seed tree. Record prints the entries of the session user and of the
 * first two profiles after a named step.
 */
#include "install_checks.h"

#include <chrono>
#include <iostream>

namespace e2e {

std::string Environment(const char* name) {
  char value[MAX_PATH + 1] = {};
  // When the buffer is too small, the call returns the size needed, so a length not below the
  // buffer means the value did not fit. That case and 0 both give an empty string.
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

void DeleteKey(const std::string& path, HKEY root) {
  // The ASSERT returns only from this function; the calling test continues after a failure.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(root, path.c_str())) << path;
}

std::string TextValue(HKEY root, const char* path, const char* name) {
  char data[4096] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(missing)";
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "(missing)";
  // A size of 0 is refused here so that size - 1 below cannot wrap.
  if (type != REG_SZ || size == 0) return "(not REG_SZ)";
  // Drops the last byte, the terminating NUL that size counts for a string stored with one.
  return std::string(data, size - 1);
}

Outcome TimedRun(const std::string& step, const std::string& program,
                 const std::string& command_line) {
  // Converts both strings with Wide and uses the wide overload.
  return TimedRun(step, Wide(program), Wide(command_line));
}

Outcome TimedRun(const std::string& step, const std::wstring& program,
                 const std::wstring& command_line) {
  // steady_clock keeps clock adjustments out of the measured time.
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = RunProgramWide(program, command_line);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << "[ figure ] " << step << ": " << took.count() << " ms, exit status "
            << outcome.exit_code << std::endl;
  return outcome;
}

std::string PerUserFolder() { return Environment("LOCALAPPDATA") + "\\Programs\\Korvane"; }

std::string AllUsersFolder() {
  // When ProgramW6432 is unset, ProgramFiles is used instead.
  std::string program_files = Environment("ProgramW6432");
  if (program_files.empty()) program_files = Environment("ProgramFiles");
  return program_files + "\\Korvane";
}

Tree SeedTree() {
  Tree seed;
  seed.keys[Tools("1000")] = {};
  seed.keys[Slot("1500", "10000")] = OtherTool("Geocoder");
  seed.keys[Release("1100")] = {{"Version", Sz("11.0")}};
  return seed;
}

Values BadMarker() { return {{"OrlindeKey", Sz("9")}}; }

Tree Registered(Tree tree, const std::string& folder, const std::string& version) {
  // The first character of version read as a digit, so "5.2" gives 5. An empty version makes at()
  // throw std::out_of_range.
  const DWORD edition = static_cast<DWORD>(version.at(0) - '0');
  const Values entry = Entry("Korvane " + version, folder + "\\korvane5.mbx", edition);
  // The same entry goes under two slots.
  tree.keys[Slot("1000", "10000")] = entry;
  tree.keys[Slot("1500", "10001")] = entry;
  return tree;
}

std::string LogonLine() {
  return TextValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvane");
}

std::string LogonLineFor(const std::string& folder, const std::string& version) {
  // For folder F and version V: the quoted program path in F, the word logon, then F quoted and V.
  return "\"" + folder + "\\korvane-all-users.exe\" logon \"" + folder + "\" " + version;
}

namespace {

// Lists only keys that hold both OrlindeKey and Title. The Release("") prefix is cut from each
// path, and the title's data is printed up to its first NUL.
void PrintEntries(const std::string& step, const std::string& profile, const Tree& tree) {
  std::string entries;
  for (const auto& [path, values] : tree.keys) {
    const auto title = values.find("Title");
    if (values.count("OrlindeKey") == 0 || title == values.end()) continue;
    entries += (entries.empty() ? "" : ", ") + path.substr(Release("").size()) + " " + title->second.data.c_str();
  }
  std::cout << "[ entries ] " << step << ", " << profile << ": " << (entries.empty() ? "none" : entries)
            << std::endl;
}

}  // namespace

// Three consecutive test SIDs starting at first, one per profile.
OtherUsers::OtherUsers(int first)
    : with_lists(TestSid(first), SeedTree(), TestProfile::State::kLoggedOn),
      without_lists(TestSid(first + 1), Tree{}, TestProfile::State::kLoggedOn),
      logged_off(TestSid(first + 2), SeedTree(), TestProfile::State::kLoggedOff) {}

void OtherUsers::Record(const std::string& step) const {
  // The logged-off profile is not printed.
  PrintEntries(step, "session user", ReadTree());
  PrintEntries(step, "user with tool lists", with_lists.ReadTree());
  PrintEntries(step, "user without", without_lists.ReadTree());
}

}  // namespace e2e
