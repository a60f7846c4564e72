// The sweep visits only the slots the tools key lists; the sweep it replaced
// probed every number of the range. On a few hundred generated tool lists
// the product and an oracle of the tool list's rules (probe every number,
// then append at the lowest free slot) must leave the same registry, the
// same report and the same status, in a registration and in an
// unregistration, which is the sweep alone, run over every release before
// it deletes anything.
#include <gtest/gtest.h>

#include <map>

#include "app/report.h"
#include "failure/failure.h"
#include "hive/value_types.h"
#include "registry/registry.h"
#include "test_registry.h"
#include "text/unicode.h"
#include "tool_list_cases.h"
#include "toollist/layout.h"
#include "toollist/run.h"
#include "toollist/unregistration.h"

namespace korvane {
namespace {

using testing::MakeToolListCase;
using testing::TestRegistry;
using testing::ToolListCase;

constexpr int kCases = 300;

// The sweep as it was: every number probed, the same steps at each.
void ProbingSweep(TRegistry& reg, const std::string& tools, std::int32_t edition) {
  for (int slot = kFirstSlot; slot < kEndSlot; ++slot) {
    if (!reg.OpenKey(tools + std::to_string(slot) + "\\", false)) continue;
    if (!reg.ValueExists(kMarkerValue)) continue;
    if (reg.ReadInteger(kMarkerValue) != edition) continue;
    const std::string doomed = tools + std::to_string(slot);
    if (!reg.DeleteKey(doomed)) RaiseRegistryError("Failed to delete key '%s'", doomed);
  }
}

// The append: the lowest number whose key does not exist at all (one that
// refuses full access still holds its number), the six values in their
// order, and no half-written entry left behind.
void OracleAppend(TRegistry& reg, const std::string& tools, const Settings& settings) {
  int slot = kFirstSlot;
  while (!reg.KeyAbsent(tools + std::to_string(slot) + "\\")) {
    if (++slot == kEndSlot) RaiseRegistryError("No free slot in '%s'", tools.substr(0, tools.size() - 1));
  }
  const std::string name = tools + std::to_string(slot);
  if (!reg.OpenKey(name + "\\", true)) RaiseRegistryError("Failed to create key '%s'", name);
  try {
    reg.WriteString("Title", "Korvane " + settings.version_text);
    reg.WriteString("Description", "Network Analysis System");
    reg.WriteString("Owner", "USER_DEFINED");
    reg.WriteInteger("Autoload", 0);
    reg.WriteString("Location", settings.install_folder + "\\korvane5.mbx");
    reg.WriteInteger("OrlindeKey", settings.edition);
  } catch (const ERegistryException&) {
    reg.DeleteKey(name);
    throw;
  }
}

void OracleRegistration(const Settings& settings) {
  for (const char* release : kReleaseKeys) {
    TRegistry reg;
    const std::string tools = ToolsPath(release);
    if (!reg.KeyExists(tools)) continue;
    ProbingSweep(reg, tools, settings.edition);
    OracleAppend(reg, tools, settings);
  }
}

void ProductUnregistration(const Settings& settings) { RunUnregistration(settings.edition); }

// Every number of every release probed first, with nothing deleted; then
// the slots found, in the same order.
void OracleUnregistration(const Settings& settings) {
  std::vector<std::string> doomed;
  for (const char* release : kReleaseKeys) {
    TRegistry reg;
    const std::string tools = ToolsPath(release);
    if (!reg.KeyExists(tools)) continue;
    for (int slot = kFirstSlot; slot < kEndSlot; ++slot) {
      if (!reg.OpenKey(tools + std::to_string(slot) + "\\", false)) continue;
      if (reg.ValueExists(kMarkerValue) && reg.ReadInteger(kMarkerValue) == settings.edition)
        doomed.push_back(tools + std::to_string(slot));
    }
  }
  TRegistry reg;
  for (const std::string& slot : doomed)
    if (!reg.DeleteKey(slot)) RaiseRegistryError("Failed to delete key '%s'", slot);
}

void Seed(TestRegistry& reg, const ToolListCase& c) {
  for (const auto& key : c.keys) {
    reg.Create(key.path);
    for (const auto& value : key.values) {
      // The cases' texts are ASCII: one UTF-16 unit a byte.
      reg.SetRaw(key.path, value.name, value.type,
                 hive::IsStringType(value.type)
                     ? korvane::PackUtf16Le(std::u16string(value.data.begin(), value.data.end()))
                     : std::vector<std::uint8_t>(value.data.begin(), value.data.end()));
    }
  }
  for (const auto& key : c.keys) {
    const std::pair<bool, hive::Fault> faults[] = {{key.refuse_full_access, hive::Fault::kFullAccess},
                                                   {key.refuse_delete, hive::Fault::kDelete},
                                                   {key.refuse_new_subkeys, hive::Fault::kNewSubkeys},
                                                   {key.refuse_listing, hive::Fault::kListing}};
    for (const auto& [refused, fault] : faults)
      if (refused) reg.Refuse(key.path, fault);
  }
}

struct Outcome {
  int status = 0;
  std::string report;
  std::string registry;
};

Outcome RunOn(const ToolListCase& c, void (*registration)(const Settings&)) {
  TestRegistry reg;
  Seed(reg, c);
  Outcome outcome;
  try {
    registration(MakeSettings("C:\\Apps\\Korvane", c.version_text, c.version_text.substr(0, 1)));
  } catch (const Exception& failure) {
    outcome.status = 1;
    outcome.report = FormatReport(failure.ClassName(), "korvane-register", 0, failure.Message());
  }
  outcome.registry = reg.Dump();
  return outcome;
}

struct Program {
  const char* what;
  void (*product)(const Settings&);
  void (*oracle)(const Settings&);
};

TEST(SweepDifferential, ListingSweepMatchesTheProbingSweepOnGeneratedToolLists) {
  const Program programs[] = {
      {"registration", &RunRegistration, &OracleRegistration},
      {"unregistration", &ProductUnregistration, &OracleUnregistration},
  };
  for (const Program& program : programs) {
    std::map<std::string, int> endings;  // how the cases ended, to show they cover the ground
    for (int seed = 0; seed < kCases; ++seed) {
      const ToolListCase c = MakeToolListCase(seed, testing::CaseFaults::kAll);
      const Outcome product = RunOn(c, program.product);
      const Outcome oracle = RunOn(c, program.oracle);
      SCOPED_TRACE(std::string(program.what) + ", seed " + std::to_string(seed) + ": " +
                   c.Describe());
      EXPECT_EQ(product.status, oracle.status);
      EXPECT_EQ(product.report, oracle.report);
      EXPECT_EQ(product.registry, oracle.registry);
      const std::string message = oracle.report.substr(oracle.report.find('\n') + 1);
      ++endings[message.substr(0, message.find(" '"))];
    }
    for (const char* ending :
         {"", "Invalid data type for", "Failed to get data for", "Failed to delete key"}) {
      EXPECT_GE(endings[ending], 3)
          << program.what << ": too few cases end with \"" << ending << "\"";
    }
    if (program.oracle == &OracleRegistration) {
      EXPECT_GE(endings["Failed to create key"], 3);
    }
  }
}

}  // namespace
}  // namespace korvane
