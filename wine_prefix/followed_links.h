// The symbolic links a run follows on its way to user.reg. A run of root's,
// or of a user who may write a prefix another user owns, would otherwise go
// wherever that user's link points, and rewrite a third user's file with
// rights its owner never gave. The kernel keeps to one rule for links in
// folders that others can write (fs.protected_symlinks); a run keeps to it
// on every link of the way, with the folder's owner replaced by the owner
// of what the link leads to.
#ifndef KORVANE_WINE_PREFIX_FOLLOWED_LINKS_H_
#define KORVANE_WINE_PREFIX_FOLLOWED_LINKS_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace wine_prefix {

// The absolute `path` with every symbolic link on it followed, as the
// kernel follows them, so that a save replaces the file the links lead to
// and leaves them in place. A link is followed in a run of `runner` when it
// is the runner's own or root's, or leads to a file of its owner's; any
// other raises ERegistryException naming it, as do more than 40 links, where
// the kernel stops. From a name that is not there (or cannot be looked at)
// on, the rest is given as it stands, for the open to tell.
std::string FollowLinks(const std::string& path, uid_t runner = geteuid());

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_FOLLOWED_LINKS_H_
