// POSIX: arguments arrive already split; the registry is the stand-in,
// loaded from and saved to the Wine prefix's user.reg.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"

#include "failure/failure.h"
#include "handle/fd.h"
#include "hive/mount.h"
#include "text/unicode.h"
#include "wine_prefix/prefix_path.h"
#include "wine_prefix/user_store.h"

// Set by the linker at the start of the program's image.
extern "C" const char __executable_start;

namespace {

std::string ProgramName(const char* argv0) {
  char path[PATH_MAX + 1] = {};
  const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  const std::string full = length > 0 ? std::string(path, length) : std::string(argv0 ? argv0 : "");
  const std::string::size_type slash = full.find_last_of('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::uint32_t ImageOffset(const void* site) {
  if (!site) return 0;
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(site) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

void WriteStdout(const std::string& bytes) { korvane::WriteAll(STDOUT_FILENO, bytes); }

// HKEY_CURRENT_USER is the user registry of the Wine prefix the host runs in.
class PrefixSession : public korvane::RegistrySession {
 public:
  explicit PrefixSession(hive::Hive& registry) : store_(wine_prefix::DefaultPrefix(), registry) {}
  void Begin() override { store_.Load(); }
  std::optional<std::string> Save() override {
    if (store_.Save()) return std::nullopt;
    return store_.FilePath();
  }

 private:
  wine_prefix::UserStore store_;
};

// argv as given, but for empty arguments: skipped, as the Windows command
// line skips "", so that both builds read one call alike.
class ArgvArguments : public korvane::Arguments {
 public:
  ArgvArguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
      if (i == 0 || argv[i][0] != '\0') items_.emplace_back(argv[i]);
  }
  std::string Text(int n, const char* role) const override {
    if (n < 0 || static_cast<std::size_t>(n) >= items_.size()) return std::string();
    if (!korvane::IsUtf8(items_[n]))
      korvane::RaiseConvertError("The %s is not UTF-8 text", korvane::ArgumentName(role, n));
    return items_[n];
  }

 private:
  std::vector<std::string> items_;
};

}  // namespace

namespace korvane {

std::string FirstCharacter(const std::string& text) {
  std::size_t end = 0;
  if (text.empty() || !DecodeUtf8(text, end)) end = std::min<std::size_t>(text.size(), 1);
  return text.substr(0, end);
}

int RunProgram(int argc, char** argv, const std::function<Task(const Arguments&)>& prepare) {
  // A reader of standard output that has gone must not turn the status into
  // a signal's: the write fails, and the run ends with its own status.
  std::signal(SIGPIPE, SIG_IGN);
  const ArgvArguments argument(argc, argv);
  hive::Hive registry;
  const hive::Mount mount(registry);
  PrefixSession session(registry);
  const ReportPlatform platform{ProgramName(argv[0]), &ImageOffset, &WriteStdout};
  return RunTool([&] { return prepare(argument); }, session, platform);
}

}  // namespace korvane
