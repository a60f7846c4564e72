#include "app/driver.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <regex>
#include <stdexcept>

#include "app/platform.h"
#include "failure/failure.h"
#include "test_registry.h"
#include "toollist/run.h"

namespace korvane {
namespace {

using testing::SeedEntry;
using testing::Slot;
using testing::TestRegistry;
using testing::Tools;

std::function<Task()> Registration(const std::string& folder, const std::string& version) {
  return [=]() -> Task {
    const Settings settings = MakeSettings(folder, version, FirstCharacter(version));
    return [settings] { RunRegistration(settings); };
  };
}

// What the platform was asked to do, in order.
using Events = std::vector<std::string>;

// Report pieces whose output is recorded among the events.
ReportPlatform Recording(const std::string& program, Events& events) {
  return ReportPlatform{program, [](const void* site) -> std::uint32_t { return site ? 0x1234 : 0; },
                 [&events](const std::string& bytes) { events.push_back("out:" + bytes); }};
}

class RecordingSession : public RegistrySession {
 public:
  explicit RecordingSession(Events& events) : events_(events) {}
  void Begin() override { events_.push_back("begin"); }
  std::optional<std::string> Save() override {
    events_.push_back("save");
    return std::nullopt;
  }

 private:
  Events& events_;
};

class Driver : public ::testing::Test {
 protected:
  int Run(const std::string& folder, const std::string& version) {
    RecordingSession session(events);
    return RunTool(Registration(folder, version), session, Recording("korvane-register", events));
  }

  TestRegistry reg;
  Events events;
};

TEST_F(Driver, CompleteRunIsSilentAndSaves) {
  reg.Create(Tools("1000"));
  EXPECT_EQ(Run("C:\\Apps\\Korvane", "5.0"), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "save"}));
  EXPECT_TRUE(reg.Exists(Slot("1000", 10000)));
}

TEST_F(Driver, BadVersionIsReportedBeforeTheRegistryIsTouched) {
  reg.Create(Tools("1000"));
  EXPECT_EQ(Run("C:\\Apps\\Korvane", ""), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"out:Exception EConvertError in module korvane-register at 00001234.\n"
                                              "'' is not a valid integer value.\r\n"}));
  EXPECT_FALSE(reg.Exists(Slot("1000", 10000)));
}

TEST_F(Driver, RegistryFailureSavesWhatWasDoneThenReports) {
  reg.Create(Tools("1000"));
  SeedEntry(reg, "1050", 10000, 5);
  reg.SetString(Slot("1050", 10001), "OrlindeKey", "12345");
  EXPECT_EQ(Run("C:\\Apps\\Korvane", "5.0"), 1);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "begin", "save",
                        "out:Exception ERegistryException in module korvane-register at 00001234.\n"
                        "Failed to get data for 'OrlindeKey'.\r\n"}));
  EXPECT_TRUE(reg.Exists(Slot("1000", 10000)));
  EXPECT_FALSE(reg.Exists(Slot("1050", 10000)));
}

// The message reaches the report as the console's reader takes its text
// (the ANSI code page on Windows), and the report is cut after that.
TEST_F(Driver, MessageIsInTheConsolesTextBeforeTheReportIsCut) {
  RecordingSession session(events);
  ReportPlatform platform = Recording("k", events);
  platform.text = [](const std::string& utf8) { return utf8 == "'\xc3\xa9' is not a valid integer value"
                                                          ? std::string(2000, 'e') : utf8; };
  EXPECT_EQ(RunTool(Registration("C:\\A", "\xc3\xa9" "5"), session, platform), 1);
  const std::string head = "out:Exception EConvertError in module k at 00001234.\n";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], head + std::string(1023 - (head.size() - 4), 'e') + "\r\n");
}

// The platform's cut of the report is the one made: it knows the
// characters of the text the report is in.
TEST_F(Driver, ReportIsCutWhereThePlatformSays) {
  RecordingSession session(events);
  ReportPlatform platform = Recording("k", events);
  platform.text = [](const std::string&) { return std::string(2000, 'e'); };
  platform.cut = [](std::string_view, std::size_t limit) { return limit - 5; };
  EXPECT_EQ(RunTool(Registration("C:\\A", "x"), session, platform), 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].size(), 4 + 1023 - 5 + 2);
}

// Whatever is thrown, before the registry is touched or in the middle of
// the work, the run ends with the report and status 1. A failure not of our
// family is shown under the family's root name at no place.
TEST_F(Driver, EveryEscapingExceptionIsReported) {
  reg.Create(Tools("1000"));
  const struct {
    std::function<void()> raise;
    std::string first_line;
    std::string second_line;
  } cases[] = {
      {[] { throw std::logic_error("vector::_M_range_check"); }, "Exception Exception in module k at 00000000.",
       "vector::_M_range_check."},
      {[] { throw std::runtime_error(""); }, "Exception Exception in module k at 00000000.", ""},
      {[] { throw 42; }, "Exception Exception in module k at 00000000.", "Unknown exception."},
      {[] { throw std::bad_alloc(); }, "Exception EOutOfMemory in module k at 00000000.", "Out of memory."},
  };
  for (const auto& c : cases) {
    for (const bool in_task : {false, true}) {
      events.clear();
      RecordingSession session(events);
      const auto prepare = [&]() -> Task {
        if (!in_task) c.raise();
        return c.raise;
      };
      EXPECT_EQ(RunTool(prepare, session, Recording("k", events)), 1) << c.second_line;
      Events expected = {"out:" + c.first_line + "\n" + c.second_line + "\r\n"};
      if (in_task) expected.insert(expected.begin(), {"begin", "save"});
      EXPECT_EQ(events, expected) << c.second_line;
    }
  }
}

// A report that cannot be written still leaves the status to tell.
TEST_F(Driver, FailureEndsWithStatusOneWhenTheReportCannotBeWritten) {
  RecordingSession session(events);
  ReportPlatform platform = Recording("k", events);
  platform.write_stdout = [](const std::string&) { throw std::runtime_error("pipe closed"); };
  EXPECT_EQ(RunTool(Registration("C:\\A", "x"), session, platform), 1);
}

// A session that cannot make the registry ready ends the run like any other
// registry failure, and one that cannot save after a complete run too. The
// failure end does not try a failed save again: the report says nothing
// landed, and a second try could land it.
class FailingSession : public RegistrySession {
 public:
  explicit FailingSession(bool at_begin) : at_begin_(at_begin) {}
  void Begin() override {
    if (at_begin_) RaiseRegistryError("Cannot use '%s'", "prefix");
  }
  std::optional<std::string> Save() override {
    ++saves;
    if (!at_begin_) RaiseRegistryError("Cannot save '%s'", "file");
    return std::nullopt;
  }
  int saves = 0;

 private:
  bool at_begin_;
};

TEST_F(Driver, SessionFailuresAreReported) {
  reg.Create(Tools("1000"));
  for (bool at_begin : {true, false}) {
    events.clear();
    FailingSession session(at_begin);
    EXPECT_EQ(RunTool(Registration("C:\\A", "5.0"), session, Recording("k", events)), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], at_begin ? "out:Exception ERegistryException in module k at 00001234.\nCannot use 'prefix'.\r\n"
                                  : "out:Exception ERegistryException in module k at 00001234.\nCannot save 'file'.\r\n");
    EXPECT_EQ(session.saves, at_begin ? 0 : 1) << (at_begin ? "failed at the start" : "failed to save");
  }
}

// A session that finds the registry changed from outside at its first
// `changed` saves.
class ChangingSession : public RegistrySession {
 public:
  ChangingSession(int changed, Events& events) : changed_(changed), events_(events) {}
  void Begin() override { events_.push_back("begin"); }
  std::optional<std::string> Save() override {
    events_.push_back("save");
    if (saves_++ >= changed_) return std::nullopt;
    return "/p/user.reg";
  }

 private:
  int changed_;
  Events& events_;
  int saves_ = 0;
};

TEST_F(Driver, RunIsMadeAgainWhileTheRegistryChangesUnderIt) {
  reg.Create(Tools("1000"));
  for (int changed : {1, kMaxRuns - 1, kMaxRuns}) {
    events.clear();
    ChangingSession session(changed, events);
    const int status = RunTool(Registration("C:\\A", "5.0"), session, Recording("k", events));
    std::vector<std::string> expected;
    for (int run = 0; run < std::min(changed + 1, kMaxRuns); ++run) {
      expected.push_back("begin");
      expected.push_back("save");
    }
    if (changed == kMaxRuns) {
      // Nothing was written, and the failure end tries no further save.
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
