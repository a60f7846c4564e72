#include "in_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {

std::string InChild(const std::function<std::string()>& action, const std::function<void()>& prepare) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    prepare();
    try {
      const std::string text = action();
      (void)!write(out[1], text.data(), text.size());
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  if (WEXITSTATUS(status) != 0) return "<ended by an exception>";
  return text;
}

bool Become(uid_t uid) { return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0; }

}  // namespace korvane::testing
