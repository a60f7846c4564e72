// The files the stand-in reads (user.reg, and the file that names the
// prefix's wineserver), opened so that a file of another kind in their
// place fails the run rather than hangs it.
#ifndef KORVANE_WINE_PREFIX_REGULAR_FILE_H_
#define KORVANE_WINE_PREFIX_REGULAR_FILE_H_

#include <string>

namespace wine_prefix {

// Opens `path` for reading without waiting on a FIFO or a device, and
// refuses anything but a regular file: reading one could block for ever or
// never end. Returns -1, errno set, when it cannot be opened; raises
// ERegistryException naming the path when it is not a regular file.
int OpenRegularFile(const std::string& path);

// After an open of `path` found no file: whether it is plainly not there.
// A FUSE file system (bindfs) can fail an open, and even a look by name,
// that races a rename over the file, as network file systems can; its
// folder's listing shows the name all the while. So the name is looked up
// again, and where that finds nothing too, looked for in the listing, if
// the folder can be listed.
bool IsPlainlyAbsent(const std::string& path);

}  // namespace wine_prefix

#endif  // KORVANE_WINE_PREFIX_REGULAR_FILE_H_
