#include "app/driver.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "app/report.h"
#include "failure/failure.h"

namespace korvane {

namespace {

// What reaches the handler from outside the family (the standard library's
// own failures, or anything else thrown) goes under the family's root name,
// at no place of ours.
constexpr char kForeignClass[] = "Exception";

void Report(const char* class_name, const char* message, const void* site, const ReportPlatform& platform) {
  platform.write_stdout(FormatReport(class_name, platform.program_name, platform.image_offset(site),
                                     platform.text(message), platform.cut));
}

[[noreturn]] void RaiseChangedUnderneath(const std::string& place) {
  const std::string pattern = "'%s' was changed by another program during each of " + std::to_string(kMaxRuns) +
                              " tries; nothing was written";
  RaiseRegistryError(pattern.c_str(), place);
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
int EndWithReport(const char* class_name, const char* message, const void* site, const ReportPlatform& platform) {
  try {
    Report(class_name, message, site, platform);
  } catch (...) {
  }
  return 1;
}

}  // namespace

int RunTool(const std::function<Task()>& prepare, RegistrySession& session,
            const ReportPlatform& platform) {
  // A task that fails leaves its changes to be saved at the failure end. A
  // save that fails is not tried again there: a second try could land what
  // the report says did not.
  bool in_task = false;
  const auto fail = [&](const char* class_name, const char* message, const void* site) {
    if (in_task) SaveQuietly(session);
    return EndWithReport(class_name, message, site, platform);
  };
  try {
    try {
      const Task task = prepare();
      for (int run = 1;; ++run) {
        session.Begin();
        in_task = true;
        task();
        in_task = false;
        const std::optional<std::string> changed = session.Save();
        if (!changed) return 0;
        if (run == kMaxRuns) RaiseChangedUnderneath(*changed);
      }
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(nullptr);
    }
  } catch (const Exception& failure) {
    return fail(failure.ClassName(), failure.Message().c_str(), failure.Site());
  } catch (const std::exception& failure) {
    return fail(kForeignClass, failure.what(), nullptr);
  } catch (...) {
    return fail(kForeignClass, "Unknown exception", nullptr);
  }
}

}  // namespace korvane
