#include "app/driver.h"

#include <new>
#include <string>

#include "app/report.h"
#include "failure/failure.h"

namespace korvane {

namespace {

void Report(const Exception& failure, const ReportPlatform& platform) {
  platform.write_stdout(FormatReport(failure.ClassName(), platform.program_name,
                                     platform.image_offset(failure.Site()),
                                     platform.text(failure.Message())));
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
    SaveQuietly(session);
    Report(failure, platform);
    return 1;
  }
}

}  // namespace korvane
