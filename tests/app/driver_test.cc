#include "app/driver.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/run.h"
#include "registry/failure.h"
#include "test_registry.h"

namespace korvane {
namespace {

using testing::SeedEntry;
using testing::Slot;
using testing::TestRegistry;
using testing::Tools;

std::function<Task()> Registration(const std::string& folder, const std::string& version) {
  return [=]() -> Task {
    const Settings settings = MakeSettings(folder, version);
    return [settings] { RunRegistration(settings); };
  };
}

// Records what the platform was asked to do, in order.
std::vector<std::string>* g_events = nullptr;

void RecordOutput(const std::string& bytes) { g_events->push_back("out:" + bytes); }
std::uint32_t FixedOffset(const void* site) { return site ? 0x1234 : 0; }

class RecordingSession : public RegistrySession {
 public:
  void Begin() override { g_events->push_back("begin"); }
  bool Commit() override {
    g_events->push_back("commit");
    return true;
  }
};

class Driver : public ::testing::Test {
 protected:
  Driver() { g_events = &events; }
  ~Driver() override { g_events = nullptr; }

  int Run(const std::string& folder, const std::string& version) {
    RecordingSession session;
    return RunTool(Registration(folder, version), session, Console{"korvane-register", &FixedOffset, &RecordOutput});
  }

  TestRegistry reg;
  std::vector<std::string> events;
};

TEST_F(Driver, CompleteRunIsSilentAndCommits) {
  reg.Create(Tools("1000"));
  EXPECT_EQ(Run("C:\\Apps\\Korvane", "5.0"), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "commit"}));
  EXPECT_TRUE(reg.Exists(Slot("1000", 10000)));
}

TEST_F(Driver, BadVersionIsReportedBeforeTheRegistryIsTouched) {
  reg.Create(Tools("1000"));
  EXPECT_EQ(Run("C:\\Apps\\Korvane", ""), 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "commit");
  EXPECT_EQ(events[1],
            "out:Exception EConvertError in module korvane-register at 00001234.\n"
            "'' is not a valid integer value.\r\n");
  EXPECT_FALSE(reg.Exists(Slot("1000", 10000)));
}

TEST_F(Driver, RegistryFailureCommitsWhatWasDoneThenReports) {
  reg.Create(Tools("1000"));
  SeedEntry(reg, "1050", 10000, 5);
  reg.SetString(Slot("1050", 10001), "OrlindeKey", "12345");
  EXPECT_EQ(Run("C:\\Apps\\Korvane", "5.0"), 1);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "begin", "commit",
                        "out:Exception ERegistryException in module korvane-register at 00001234.\n"
                        "Failed to get data for 'OrlindeKey'.\r\n"}));
  EXPECT_TRUE(reg.Exists(Slot("1000", 10000)));
  EXPECT_FALSE(reg.Exists(Slot("1050", 10000)));
}

// A session that cannot make the registry ready ends the run like any other
// registry failure, and one that cannot save after a complete run too.
class FailingSession : public RegistrySession {
 public:
  explicit FailingSession(bool at_begin) : at_begin_(at_begin) {}
  void Begin() override {
    if (at_begin_) RaiseRegistryError("Cannot use '%s'", "prefix");
  }
  bool Commit() override {
    ++commits;
    if (!at_begin_) RaiseRegistryError("Cannot save '%s'", "file");
    return true;
  }
  int commits = 0;

 private:
  bool at_begin_;
};

TEST_F(Driver, SessionFailuresAreReported) {
  reg.Create(Tools("1000"));
  for (bool at_begin : {true, false}) {
    events.clear();
    FailingSession session(at_begin);
    EXPECT_EQ(RunTool(Registration("C:\\A", "5.0"), session, Console{"k", &FixedOffset, &RecordOutput}), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], at_begin ? "out:Exception ERegistryException in module k at 00001234.\nCannot use 'prefix'.\r\n"
                                  : "out:Exception ERegistryException in module k at 00001234.\nCannot save 'file'.\r\n");
  }
}

// A session that finds the registry changed from outside at its first
// `changed` commits.
class ChangingSession : public RegistrySession {
 public:
  explicit ChangingSession(int changed) : changed_(changed) {}
  void Begin() override { g_events->push_back("begin"); }
  bool Commit() override {
    g_events->push_back("commit");
    return commits_++ >= changed_;
  }
  std::string Place() const override { return "/p/user.reg"; }

 private:
  int changed_;
  int commits_ = 0;
};

TEST_F(Driver, RunIsMadeAgainWhileTheRegistryChangesUnderIt) {
  reg.Create(Tools("1000"));
  for (int changed : {1, kMaxRuns - 1, kMaxRuns}) {
    events.clear();
    ChangingSession session(changed);
    const int status = RunTool(Registration("C:\\A", "5.0"), session, Console{"k", &FixedOffset, &RecordOutput});
    std::vector<std::string> expected;
    for (int run = 0; run < std::min(changed + 1, kMaxRuns); ++run) {
      expected.push_back("begin");
      expected.push_back("commit");
    }
    if (changed == kMaxRuns) {
      // The failure end commits once more, and that finds it changed too.
      expected.push_back("commit");
      expected.push_back("out:Exception ERegistryException in module k at 00001234.\n"
                         "'/p/user.reg' was changed by another program during each of 5 tries; "
                         "nothing was written.\r\n");
    }
    EXPECT_EQ(status, changed == kMaxRuns ? 1 : 0) << changed;
    EXPECT_EQ(events, expected) << changed;
  }
}

}  // namespace
}  // namespace korvane
