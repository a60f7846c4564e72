// Drives the real korvane-register.exe on the real registry of the Windows
// (or Wine) session the tests run in: seeds and reads HKCU through the
// registry API and starts the program with an exact raw command line.
#ifndef KORVANE_TESTS_E2E_HARNESS_H_
#define KORVANE_TESTS_E2E_HARNESS_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

// windows.h, with the owner of the handles that the tests hold.
#include "handle/handle_win.h"

namespace e2e {

// One registry value as the ANSI registry API returns it.
struct Value {
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const Value& other) const {
    return type == other.type && data == other.data;
  }
};
void PrintTo(const Value& value, std::ostream* os);

// REG_SZ data is the text and exactly one terminating NUL.
Value Sz(const std::string& text);
Value Dword(DWORD number);
Value Raw(DWORD type, const std::string& data);

using Values = std::map<std::string, Value>;

// Every key below HKCU\SOFTWARE\MapInfo (that key included), by its path
// from HKCU, with its values.
struct Tree {
  std::map<std::string, Values> keys;
  bool operator==(const Tree& other) const { return keys == other.keys; }
  // Drops `path` and every key below it.
  void EraseSubtree(const std::string& path);
};
void PrintTo(const Tree& tree, std::ostream* os);

constexpr const char* kRoot = "SOFTWARE\\MapInfo";

std::string Release(const std::string& release);  // ...\Professional\<release>
std::string Tools(const std::string& release);
std::string Slot(const std::string& release, const std::string& slot);

// Creates every key of `tree` (and the keys above them) with its values,
// below `root`: HKCU, or another user's hive.
void WriteTree(const Tree& tree, HKEY root = HKEY_CURRENT_USER);
Tree ReadTree(HKEY root = HKEY_CURRENT_USER);

// The values of one entry this tool writes.
Values Entry(const std::string& title, const std::string& location, DWORD edition);
// Another tool's entry; with a marker when `marker` is not REG_NONE.
Values OtherTool(const std::string& title, const Value& marker = Value{});

struct Outcome {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

constexpr const char* kRegister = "korvane-register.exe";
constexpr const char* kUnregister = "korvane-unregister.exe";

// The path of the file `name` in this test program's folder.
std::string BesideThisProgram(const std::string& name);

// Runs `program` (the file of that name beside this test program) with
// exactly `command_line`, item 0 included.
Outcome RunTool(const std::string& command_line, const std::string& program = kRegister);

// Runs the file `program` with exactly `command_line` and waits for it to
// end. With no program, Windows takes it from the command line, as it does
// for a command kept in the registry.
Outcome RunProgram(const std::string& program, const std::string& command_line);

// The same with a UTF-16 command line, for texts outside the ANSI code page.
// The narrow forms above hand theirs over as the ANSI functions would.
Outcome RunToolWide(const std::wstring& command_line, const std::string& program = kRegister);
Outcome RunProgramWide(const std::wstring& program, const std::wstring& command_line);

// A program started with exactly `command_line`, not yet waited for.
class Running {
 public:
  static constexpr UINT kKilled = 0xDEAD;
  Running(const std::wstring& program, const std::wstring& command_line);
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool Ended() const;
  HANDLE Process() const { return process_.Get(); }
  // Stops it at once, as a user ending the task would.
  void Kill();
  Outcome Wait();

 private:
  korvane::Handle process_;
  korvane::Handle out_read_;
  korvane::Handle err_read_;
};

// ASCII or code page text as UTF-16, as the ANSI functions convert it.
std::wstring Wide(const std::string& text);

// A REG_SZ value read through the wide function, without its terminating
// NUL; an empty optional when the key or the value is missing.
std::optional<std::wstring> ReadWideString(const std::wstring& key_path, const std::wstring& name);
// Creates a key under HKCU by its UTF-16 path, with the keys above it.
void CreateWideKey(const std::wstring& path);
// Whether the key exists, by its UTF-16 path.
bool WideKeyExists(const std::wstring& path);

// The failure report of `module`, exact except for the 8 hex digits of the
// code place.
::testing::AssertionResult IsReport(const std::string& out, const std::string& class_name,
                                    const std::string& message,
                                    const std::string& module = kRegister);

// Shows control bytes, so report line ends are visible in failure messages.
std::string Visible(const std::string& bytes);

// Removes SOFTWARE\MapInfo with everything below it, from HKCU or another
// user's hive.
void ClearMapInfo(HKEY root = HKEY_CURRENT_USER);

// Calls `work` with every number below `count`, on several threads when there
// are many. Each registry call is a round trip to Wine's server, and a test
// that makes tens of thousands of them waits mostly on those; threads overlap
// the waits. The first exception that `work` throws is thrown here.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

// Every test starts and ends with no HKCU\SOFTWARE\MapInfo at all.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace e2e

#endif  // KORVANE_TESTS_E2E_HARNESS_H_
