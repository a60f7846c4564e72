/*
 * Starts one child program with posix_spawnp and collects what it leaves: its environment is this
 * process's own with extra entries laid over it, its standard output goes into an anonymous memory
 * file and its standard error is appended to a log file. Run waits for the child, then reads the
 * memory file back from its start. MergedEnvironment and Pointers build the null-terminated arrays
 * that posix_spawnp takes, and those arrays point into string vectors that must outlive the spawn.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "handle/fd.h"

extern char** environ;

namespace bench {

namespace {

// Owns the file-action list, so it is destroyed even when Run throws after setting it up.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// This process's environment with `extra` entries taking precedence.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged(extra);
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    // The name keeps its '=', so an entry "HOME=/x" yields "HOME=", and an extra "HOMEDIR=y" does
    // not override it.
    const std::string name = text.substr(0, text.find('=') + 1);
    const bool overridden = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.compare(0, name.size(), name) == 0;
    });
    if (!overridden) merged.push_back(text);
  }
  return merged;
}

// Each pointer aims into a string of `texts`, so those strings must stay unchanged until the spawn
// is over.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& error_log) {
  // A copy, since Pointers needs writable strings and `argv` is const.
  std::vector<std::string> arguments(argv);
  std::vector<std::string> variables = MergedEnvironment(environment);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);

  // A memory file, not a pipe: a wineserver that the child starts outlives
  // it and keeps its descriptors, so a pipe would never reach its end.
  const korvane::Fd output(memfd_create("bench-output", MFD_CLOEXEC));
  if (output.Get() < 0) throw std::runtime_error("memfd_create failed");
  SpawnActions actions;
  // The child's standard output shares the memory file's offset; MFD_CLOEXEC only closes the
  // original descriptor in the child.
  posix_spawn_file_actions_adddup2(actions.Get(), output.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, error_log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, arguments[0].c_str(), actions.Get(), nullptr,
                              argument_pointers.data(), variable_pointers.data());
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));

  Outcome outcome;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[4096];
  // pread from offset zero, because the child's writes left the shared offset at the end.
  for (off_t offset = 0;;) {
    const ssize_t got = pread(output.Get(), buffer, sizeof buffer, offset);
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return outcome;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // For {3, 1, 2, 4}: sorted 1, 2, 3, 4, middle 2, result (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace bench
