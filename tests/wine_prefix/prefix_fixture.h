// A Wine prefix folder of its own for each test, removed afterwards, with
// what the tests of its user.reg and its wineserver share.
#ifndef KORVANE_TESTS_WINE_PREFIX_PREFIX_FIXTURE_H_
#define KORVANE_TESTS_WINE_PREFIX_PREFIX_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "hive/mount.h"
#include "registry/registry.h"
#include "registry_failure.h"
#include "test_files.h"
#include "wine_prefix/user_store.h"

namespace korvane::testing {

inline const std::string kSmallUserReg =
    kUserRegWithToolsKey +
    "\n"
    "[Software\\\\Wine] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"Version\"=\"win10\"\n";

// The entry a registration run writes for release 1000, through the
// registry functions of the hive mounted now.
inline void WriteEntry() {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools\\10000\\", true));
  reg.WriteString("Title", "Korvane 5.0");
}

class Prefix : public ::testing::Test {
 protected:
  Prefix() {
    char pattern[] = "/tmp/korvane-prefix-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Prefix() override {
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path File() const { return dir / "user.reg"; }

  // The folder name a wineserver of this prefix, or of `prefix`, uses: its
  // device and inode.
  std::string ServerFolder() const { return ServerFolder(dir); }
  static std::string ServerFolder(const std::filesystem::path& prefix) {
    struct stat info {};
    if (stat(prefix.c_str(), &info) != 0) return "<no prefix>";
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return name;
  }

  // Loads, lets the caller change the registry, saves.
  void Run(const std::function<void()>& change) {
    hive::Hive tree;
    const hive::Mount mount(tree);
    wine_prefix::UserStore store(dir.string(), tree);
    store.Load();
    change();
    store.Save();
  }

  std::string FailureOf(const std::function<void()>& action) { return RegistryFailureOf(action); }

  std::filesystem::path dir;
};

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_WINE_PREFIX_PREFIX_FIXTURE_H_
