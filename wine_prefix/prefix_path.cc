#include "wine_prefix/prefix_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace wine_prefix {

namespace {

// A user database entry larger than this is not read.
constexpr std::size_t kMaxUserEntry = 1 << 20;

// The home folder from the user database, as Wine takes it when HOME is
// unset; empty when the user has no entry.
std::string UserDatabaseHome() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < kMaxUserEntry)
    buffer.resize(buffer.size() * 2);
  return found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

std::string DefaultPrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix && *prefix) return prefix;
  const char* home_variable = std::getenv("HOME");
  std::string home = home_variable ? home_variable : UserDatabaseHome();
  if (home.empty() || home.front() != '/') return "";
  home.erase(home.find_last_not_of('/') + 1);
  return home + "/.wine";
}

}  // namespace wine_prefix
