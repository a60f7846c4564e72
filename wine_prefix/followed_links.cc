#include "wine_prefix/followed_links.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure/failure.h"

namespace wine_prefix {

namespace {

using korvane::RaiseRegistryError;

// The kernel's own limit on the links of one path.
constexpr int kMaxLinks = 40;

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& folder) {
  const std::string::size_type slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool FollowsLink(uid_t link_owner, uid_t target_owner, uid_t runner) {
  return link_owner == runner || link_owner == 0 || link_owner == target_owner;
}

// A path walked name by name, each link followed through the same walk, so
// that a link on the way of another is judged too.
class LinkWalk {
 public:
  explicit LinkWalk(uid_t runner) : runner_(runner) {}

  // `path` from the folder `from`, which has no link on its way.
  std::string Resolve(std::string from, const std::string& path) {
    if (!path.empty() && path.front() == '/') from = "/";
    for (std::string::size_type at = 0; at < path.size();) {
      const std::string::size_type end = std::min(path.find('/', at), path.size());
      const std::string name = path.substr(at, end - at);
      at = end + 1;
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        from = ParentOf(from);
        continue;
      }
      const std::string next = Join(from, name);
      struct stat info {};
      if (lstat(next.c_str(), &info) != 0) return at < path.size() ? Join(next, path.substr(at)) : next;
      from = S_ISLNK(info.st_mode) ? Follow(next, info.st_uid, from) : next;
    }
    return from;
  }

 private:
  std::string Follow(const std::string& link, uid_t link_owner, const std::string& folder) {
    if (--links_left_ < 0) RaiseRegistryError("Cannot follow '" + link + "': " + std::strerror(ELOOP));
    char text[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), text, sizeof text);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof text)
      RaiseRegistryError("Cannot follow '" + link + "': " + std::strerror(length < 0 ? errno : ENAMETOOLONG));
    const std::string target = Resolve(folder, std::string(text, static_cast<std::size_t>(length)));
    // A link to nothing leads to no file to rewrite: the open finds none.
    struct stat leads_to {};
    if (lstat(target.c_str(), &leads_to) != 0 || FollowsLink(link_owner, leads_to.st_uid, runner_)) return target;
    RaiseRegistryError("Not following the link '" + link + "' of uid " + std::to_string(link_owner) + " to '" +
                       target + "' of uid " + std::to_string(leads_to.st_uid) + "; run this as the link's owner");
  }

  uid_t runner_;
  int links_left_ = kMaxLinks;
};

}  // namespace

std::string FollowLinks(const std::string& path, uid_t runner) { return LinkWalk(runner).Resolve("/", path); }

}  // namespace wine_prefix
