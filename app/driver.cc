#include "app/driver.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/report.h"
#include "failure/failure.h"

namespace korvane {

namespace {

// What reaches the handler from outside the family: the standard library's
// own failures, or anything else thrown. It has no place of ours.
class ForeignFailure : public Exception {
 public:
  explicit ForeignFailure(std::string message) : Exception(std::move(message), nullptr) {}
};

void Report(const Exception& failure, const ReportPlatform& platform) {
  platform.write_stdout(FormatReport(failure.ClassName(), platform.program_name,
                                     platform.image_offset(failure.Site()),
                                     platform.text(failure.Message()), platform.cut));
}

[[noreturn]] void RaiseChangedUnderneath(const RegistrySession& session) {
  const std::string pattern = "'%s' was changed by another program during each of " + std::to_string(kMaxRuns) +
                              " tries; nothing was written";
  RaiseRegistryError(pattern.c_str(), session.Place());
}

// On the failure end, a save that fails too must not hide the failure that
// ended the run.
void SaveQuietly(RegistrySession& session) {
  try {
    session.Save();
  } catch (...) {
  }
}

// The failure end. A report that cannot be made or written leaves the
// status to tell of the failure.
int EndWithReport(const Exception& failure, RegistrySession& session, const ReportPlatform& platform) {
  SaveQuietly(session);
  try {
    Report(failure, platform);
  } catch (...) {
  }
  return 1;
}

}  // namespace

int RunTool(const std::function<Task()>& prepare, RegistrySession& session,
            const ReportPlatform& platform) {
  try {
    try {
      const Task task = prepare();
      for (int run = 1;; ++run) {
        session.Begin();
        task();
        if (session.Save()) return 0;
        if (run == kMaxRuns) RaiseChangedUnderneath(session);
      }
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(nullptr);
    }
  } catch (const Exception& failure) {
    return EndWithReport(failure, session, platform);
  } catch (const std::exception& failure) {
    return EndWithReport(ForeignFailure(failure.what()), session, platform);
  } catch (...) {
    return EndWithReport(ForeignFailure("Unknown exception"), session, platform);
  }
}

}  // namespace korvane
