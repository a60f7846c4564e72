/*
 * Runs a function in a forked child and returns the text it writes back through a pipe. A
 * bracketed marker is returned instead when the pipe, fork or wait fails, or when the child ends
 * by a signal or with a nonzero status. Become drops a root process to another user and set of
 * groups.
 */
#include "in_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "handle/fd.h"

namespace korvane::testing {

namespace {

// The child's side: whatever `prepare` or `action` throws must end the
// child here, never return into a copy of the test program.
[[noreturn]] void RunChild(int out, const std::function<std::string()>& action,
                           const std::function<void()>& prepare) {
  // _exit leaves without running destructors or atexit handlers, which belong to the parent's copy
  // of the program.
  try {
    prepare();
    const std::string text = action();
    (void)!write(out, text.data(), text.size());
    _exit(0);
  } catch (...) {
    _exit(1);
  }
}

}  // namespace

std::string InChild(const std::function<std::string()>& action, const std::function<void()>& prepare) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  // Both pipe ends are owned here, so the early returns close them.
  korvane::Fd read_end(out[0]);
  korvane::Fd write_end(out[1]);
  const pid_t child = fork();
  if (child < 0) return "<no child>";
  if (child == 0) {
    read_end.Reset();
    RunChild(write_end.Get(), action, prepare);
  }
  // The parent closes its write end before reading, otherwise read would never see end of file.
  write_end.Reset();
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(read_end.Get(), buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "<child lost>";
  if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  // Any nonzero exit, including the _exit(1) after a throw, reads as an exception.
  if (WEXITSTATUS(status) != 0) return "<ended by an exception>";
  return text;
}

bool Become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  // setgroups and setgid need root privileges, which setuid gives up, so uid goes last; && stops
  // at the first failure.
  return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

bool Become(uid_t uid) { return Become(uid, uid, {}); }

}  // namespace korvane::testing
