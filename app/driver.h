// The top of a run: the arguments, the registry session around the work, and
// the one handler that turns an escaped failure into the report and status 1.
#ifndef KORVANE_APP_DRIVER_H_
#define KORVANE_APP_DRIVER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/report.h"

namespace korvane {

// What a platform does around the run's registry work: on Windows, the run
// takes the user's turn; where the registry is a stand-in, it is loaded and
// saved here.
class RegistrySession {
 public:
  virtual ~RegistrySession() = default;
  // Makes the registry ready; runs after the arguments are read, before the
  // tool list is first touched.
  virtual void Begin() {}
  // Saves what the run wrote or deleted: after the task, and at the
  // failure end after a task that failed (its changes stay too), once the
  // registry objects are gone and before the report; never again after a
  // save that failed, so that status 1 means none of it landed. Null once
  // saved, or with nothing to save. When something
  // outside the run changed the registry since Begin, nothing is written
  // and the answer is where the registry is kept, for the report should
  // that go on: the run is then made again from the start.
  virtual std::optional<std::string> Save() { return std::nullopt; }
};

// How many times in all a run is made while the registry keeps changing
// under it; after that it fails, with nothing written.
constexpr int kMaxRuns = 5;

// The platform pieces the driver needs to report a failure.
struct ReportPlatform {
  std::string program_name;                   // file name of the running program
  std::function<std::uint32_t(const void*)> image_offset;  // a code address as offset in the image
  std::function<void(const std::string&)> write_stdout;    // raw bytes, no translation
  // A UTF-8 message as the report's reader takes it: in the ANSI code page
  // on Windows, whose installers read the report's bytes; unchanged where
  // text is UTF-8.
  std::function<std::string(const std::string&)> text = [](const std::string& utf8) { return utf8; };
  // Where the report, in that text, may be cut without splitting a
  // character.
  CharacterCut cut = &Utf8Cut;
};

// A program's registry work, made once its arguments have been read.
using Task = std::function<void()>;

// Runs `prepare` (which reads the arguments and may fail before anything is
// loaded), then its task inside the session, again while the session finds
// the registry changed from outside. Returns the exit status: 0
// after a complete run, 1 after a failure, which is reported on standard
// output. Whatever is thrown ends so: a failure that is not of our family
// is reported under the family's root name, `Exception`, with the standard
// exception's own text (or "Unknown exception" for anything else thrown),
// at place 00000000.
int RunTool(const std::function<Task()>& prepare, RegistrySession& session,
            const ReportPlatform& platform);

}  // namespace korvane

#endif  // KORVANE_APP_DRIVER_H_
