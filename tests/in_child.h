// Runs a piece of a test in a child process of its own: for what must not
// touch the test program itself (a changed user, a new namespace, a read
// that may block or grow for ever).
#ifndef KORVANE_TESTS_IN_CHILD_H_
#define KORVANE_TESTS_IN_CHILD_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane::testing {

// The text `action` gives back in the child. `prepare` runs in the child
// first (limits, say). A child that a signal ends gives "<ended by signal
// N>", one whose `prepare` or `action` throws "<ended by an exception>",
// and where no child could be made, "<no child>".
std::string InChild(const std::function<std::string()>& action,
                    const std::function<void()>& prepare = [] {});

// Root becomes `uid` with group `gid` and no supplementary groups but
// `groups`, for good: in a child.
bool Become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
// The same with `uid` as its only group.
bool Become(uid_t uid);

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_IN_CHILD_H_
