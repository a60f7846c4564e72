// The program's sweep visits only the slots the tools key lists. Here the
// sweep it replaced, which probed every number of the range, runs in this
// process on the real registry API as the oracle; on generated tool lists
// the program must leave what the oracle leaves, with the same report and
// status.
#include "harness.h"

#include <sddl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "registry/key_handle.h"
#include "toollist/tool_list_cases.h"

namespace e2e {
namespace {

using korvane::KeyHandle;
using korvane::testing::CaseKey;
using korvane::testing::CaseValue;
using korvane::testing::CaseFaults;
using korvane::testing::MakeToolListCase;
using korvane::testing::ToolListCase;

// Seeds 0 to 39. Each case runs twice from the same seeded data: once through the oracle, once
// through the program.
constexpr int kCases = 40;
constexpr const char* kFolder = R"(C:\Apps\Korvane)";
constexpr const char* kReleases[] = {"1000", "1050", "1100", "1150", "1200", "1250", "1500"};
constexpr int kFirstSlot = 10000;
// One past the last slot probed, so the range is 10000 to 29999.
constexpr int kEndSlot = 30000;
constexpr const char* kMarker = "OrlindeKey";

// Read access, and the right to give full access back at clean-up.
constexpr const char* kReadOnly = "D:(A;;KRWD;;;WD)";

// Thrown with the message that the program's report should carry. OracleRun turns it into its
// result.
struct OracleFailure {
  std::string message;
};

// The oracle passes tools and slot paths that end in a backslash.
LONG OpenFull(const std::string& path, HKEY* key) {
  return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key);
}

// Deletes depth first and reports only whether `name` itself went; failures below are ignored.
// Children are enumerated from the last index down, so deleting one never shifts an index still to
// visit. The block closes the key before it is deleted.
bool DeleteTree(HKEY parent, const std::string& name) {
  {
    KeyHandle key;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key.Out()) == ERROR_SUCCESS &&
        RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      // One buffer, sized for the longest subkey name plus its NUL, serves every child. size comes
      // back as the name's length, so substr trims the rest.
      std::string child(longest + 1, '\0');
      for (DWORD i = count; i-- > 0;) {
        DWORD size = longest + 1;
        if (RegEnumKeyExA(key.Get(), i, &child[0], &size, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
          DeleteTree(key.Get(), child.substr(0, size));
      }
    }
  }
  return RegDeleteKeyA(parent, name.c_str()) == ERROR_SUCCESS;
}

// The marker as the registry class reads it: four bytes, REG_DWORD only.
LONG ReadMarker(HKEY key) {
  unsigned char bytes[4] = {};
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  // A value longer than 4 bytes fails here even with the wrong type, which is why larger data
  // gives the read message.
  if (RegQueryValueExA(key, kMarker, nullptr, &type, bytes, &size) != ERROR_SUCCESS)
    throw OracleFailure{"Failed to get data for 'OrlindeKey'."};
  if (type != REG_DWORD) throw OracleFailure{"Invalid data type for 'OrlindeKey'."};
  // Builds the number low byte first, so 05 00 00 00 gives 5. bytes[3] is widened before the shift
  // by 24.
  return static_cast<LONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                           static_cast<DWORD>(bytes[3]) << 24);
}

// Whether each slot of the range opens with full access, probed ahead on
// several threads: 20,000 probes are most of the oracle's time. The answers
// hold for the whole sweep, which deletes only a slot it has just opened.
std::vector<char> OpenableSlots(const std::string& tools) {
  // One char per slot, indexed by slot - kFirstSlot. Char rather than bool keeps each thread's
  // write on its own byte.
  std::vector<char> openable(kEndSlot - kFirstSlot, 0);
  ForEachInParallel(openable.size(), [&](std::size_t i) {
    KeyHandle key;
    const std::string slot = tools + std::to_string(kFirstSlot + i) + "\\";
    openable[i] = OpenFull(slot, &key.Out()) == ERROR_SUCCESS;
  });
  return openable;
}

// Visits every slot in order. A slot that does not open with full access is skipped, as is one
// without the marker or with another edition's marker. One with this edition's marker is deleted
// with its subtree. A marker that cannot be read throws and ends the run.
void ProbingSweep(const std::string& tools, LONG edition, KeyHandle& current) {
  const std::vector<char> openable = OpenableSlots(tools);
  for (int slot = kFirstSlot; slot < kEndSlot; ++slot) {
    if (!openable[slot - kFirstSlot]) continue;
    HKEY key = nullptr;
    if (OpenFull(tools + std::to_string(slot) + "\\", &key) != ERROR_SUCCESS) continue;
    // The handle goes into `current` before any check, so it is held whether or not the slot is
    // skipped.
    current.Reset(key);
    // A query without a buffer asks only whether the marker exists.
    if (RegQueryValueExA(key, kMarker, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    if (ReadMarker(key) != edition) continue;
    const std::string doomed = tools + std::to_string(slot);
    if (!DeleteTree(HKEY_CURRENT_USER, doomed))
      throw OracleFailure{"Failed to delete key '\\" + doomed + "'."};
  }
}

void SetValue(HKEY key, const char* name, DWORD type, const std::string& data) {
  if (RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
    throw OracleFailure{std::string("Failed to set data for '") + name + "'."};
}

// Takes the lowest slot whose open answers ERROR_FILE_NOT_FOUND; any other answer, full access
// refused included, counts as taken. Reaching 30000 throws the no-free-slot message, whose path
// drops the trailing backslash.
void Append(const std::string& tools, const std::string& version, LONG edition,
            KeyHandle& current) {
  int slot = kFirstSlot;
  for (;;) {
    KeyHandle probe;
    if (OpenFull(tools + std::to_string(slot) + "\\", &probe.Out()) == ERROR_FILE_NOT_FOUND) break;
    if (++slot == kEndSlot)
      throw OracleFailure{"No free slot in '\\" + tools.substr(0, tools.size() - 1) + "'."};
  }
  const std::string name = tools + std::to_string(slot);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (name + "\\").c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    throw OracleFailure{"Failed to create key '\\" + name + "'."};
  current.Reset(key);
  const Values entry = Entry("Korvane " + version, std::string(kFolder) + "\\korvane5.mbx",
                             static_cast<DWORD>(edition));
  // If any value cannot be set, the half-written key is removed before the failure goes on.
  try {
    for (const char* value : {"Title", "Description", "Owner", "Autoload", "Location", kMarker})
      SetValue(key, value, entry.at(value).type, entry.at(value).data);
  } catch (const OracleFailure&) {
    DeleteTree(HKEY_CURRENT_USER, name);
    throw;
  }
}

// Empty after a complete run, else the report's message.
std::string OracleRun(const std::string& version) {
  // The edition is the version's first digit, so "5.1" gives 5.
  const LONG edition = version[0] - '0';
  try {
    for (const char* release : kReleases) {
      const std::string tools = Tools(release) + "\\";
      {
        // A release whose tools key does not open with full access is skipped entirely.
        KeyHandle test;
        if (OpenFull(tools, &test.Out()) != ERROR_SUCCESS) continue;
      }
      // Each release gets a fresh handle, held through both the sweep and the append.
      KeyHandle current;
      ProbingSweep(tools, edition, current);
      Append(tools, version, edition, current);
    }
  } catch (const OracleFailure& failure) {
    return failure.message;
  }
  return "";
}

// Seeding failures are errors of the test itself, so they throw std::runtime_error rather than
// OracleFailure, which OracleRun would turn into a message.
void Check(LONG rc, const std::string& what) {
  if (rc != ERROR_SUCCESS)
    throw std::runtime_error(what + " failed with error " + std::to_string(rc));
}

// Replaces the key's DACL from SDDL text. The converted descriptor is freed with LocalFree after
// use.
void SetSecurity(const std::string& path, const char* sddl) {
  KeyHandle key;
  Check(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key.Out()),
        "RegOpenKeyExA WRITE_DAC " + path);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    Check(static_cast<LONG>(GetLastError()), "converting the security descriptor");
  const LONG rc = RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  Check(rc, "RegSetKeySecurity " + path);
}

// Writes all keys and values first, then the restrictions, so creating a key below a restricted
// one never meets its narrowed access.
void Seed(const ToolListCase& c) {
  for (const CaseKey& seeded : c.keys) {
    KeyHandle key;
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, seeded.path.c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.Out(), nullptr),
          "RegCreateKeyExA " + seeded.path);
    for (const CaseValue& value : seeded.values)
      Check(RegSetValueExA(key.Get(), value.name.c_str(), 0, value.type,
                           reinterpret_cast<const BYTE*>(value.data.data()),
                           static_cast<DWORD>(value.data.size())),
            "RegSetValueExA " + seeded.path + " " + value.name);
  }
  for (const CaseKey& seeded : c.keys)
    if (seeded.refuse_full_access) SetSecurity(seeded.path, kReadOnly);
}

using SweepDifferential = RegistryTest;

// For each seed, the data is seeded, run through the oracle and read back, then cleared and seeded
// again for the program, whose tree must equal the oracle's. The oracle's message decides whether
// a clean exit or a matching report is expected.
TEST_F(SweepDifferential, ProgramMatchesTheProbingSweepOnGeneratedToolLists) {
  int failures_met = 0;
  for (int seed = 0; seed < kCases; ++seed) {
    const ToolListCase c = MakeToolListCase(seed, CaseFaults::kFullAccessOnly);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + c.Describe());
    ClearMapInfo();
    Seed(c);
    const std::string message = OracleRun(c.version_text);
    const Tree oracle = ReadTree();

    ClearMapInfo();
    Seed(c);
    const Outcome outcome =
        RunTool("korvane-register.exe \"" + std::string(kFolder) + "\" " + c.version_text);

    EXPECT_EQ(oracle, ReadTree());
    EXPECT_EQ("", Visible(outcome.err));
    if (message.empty()) {
      EXPECT_EQ(0u, outcome.exit_code);
      EXPECT_EQ("", Visible(outcome.out));
    } else {
      ++failures_met;
      EXPECT_EQ(1u, outcome.exit_code);
      EXPECT_TRUE(IsReport(outcome.out, "ERegistryException", message));
    }
  }
  // Checks the generator: at least 5 of the 40 cases must fail and at least 5 must complete, so
  // both outcomes are compared.
  EXPECT_GE(failures_met, 5) << "the cases should end in failures now and then";
  EXPECT_LE(failures_met, kCases - 5) << "and mostly complete";
}

}  // namespace
}  // namespace e2e
