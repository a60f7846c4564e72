#include "app/driver.h"

#include <new>

#include "app/report.h"
#include "registry/failure.h"

namespace korvane {

namespace {

void Report(const Exception& failure, const Console& console) {
  console.write_stdout(FormatReport(failure.ClassName(), console.program_name,
                                    console.image_offset(failure.Site()), failure.Message()));
}

// On the failure end, a commit that fails too must not hide the failure
// that ended the run.
void CommitQuietly(RegistrySession& session) {
  try {
    session.Commit();
  } catch (...) {
  }
}

}  // namespace

int RunTool(const std::function<Task()>& prepare, RegistrySession& session,
            const Console& console) {
  try {
    try {
      const Task task = prepare();
      session.Begin();
      task();
      session.Commit();
      return 0;
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(nullptr);
    }
  } catch (const Exception& failure) {
    CommitQuietly(session);
    Report(failure, console);
    return 1;
  }
}

}  // namespace korvane
