#include "hive/link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "hive/mount.h"
#include "hive/tree.h"
#include "registry/registry.h"
#include "registry_failure.h"
#include "toollist/settings.h"
#include "toollist/update.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"

namespace hive {
namespace {

// A section for a link to `target`, as Wine writes one.
std::string LinkSection(const std::string& path, const std::string& target) {
  std::string text = "\n[" + path + "] 1700000000\n#link\n\"SymbolicLinkValue\"=hex(6):";
  char byte[8];
  for (std::size_t i = 0; i < target.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%s%02x,00", i ? "," : "", static_cast<unsigned char>(target[i]));
    text += byte;
  }
  return text + "\n";
}

constexpr char kUser[] = "\\Registry\\User\\S-1-5-21-0-0-0-1000\\";
constexpr char kTools[] = "Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools";

std::string FileWithLink(const std::string& target) {
  return std::string("WINE REGISTRY Version 2\n") + LinkSection(kTools, target) +
         LinkSection("Software\\\\Other\\\\Link", std::string(kUser) + "Software\\Shared\\tools") +
         "\n[Software\\\\Shared\\\\tools\\\\10000] 1700000000\n\"Title\"=\"Geocoder\"\n";
}

// The tool list update on release 1000 of `file`; the file it leaves.
std::string Update(const std::string& file) {
  Hive tree;
  user_reg::ParseUserReg(file, tree);
  const Mount mount(tree);
  korvane::UpdateToolList("1000", korvane::MakeSettings("C:\\Apps\\Korvane", "5.1", "5"));
  return user_reg::SerializeUserReg(tree);
}

// The registry follows a link on every name of a path it opens; a tools
// key that is one has the new slot written into its target, which Wine
// reads, and never beneath the link, which Wine drops.
TEST(Link, ToolsKeyThatIsALinkWithinTheUsersHiveHasTheSlotWrittenIntoItsTarget) {
  const struct {
    const char* label;
    std::string target;
  } cases[] = {
      {"as Wine writes it", std::string(kUser) + "Software\\Shared\\tools"},
      {"in other case, backslashes doubled", "\\REGISTRY\\user\\s-1-5-21-0-0-0-1000\\software\\\\shared\\TOOLS"},
      {"a link to a link", std::string(kUser) + "Software\\Other\\Link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = FileWithLink(c.target);
    const std::string written = Update(file);
    EXPECT_NE(written.find(LinkSection(kTools, c.target)), std::string::npos) << written;
    EXPECT_NE(written.find("\n[Software\\\\Shared\\\\tools\\\\10001] "), std::string::npos) << written;
    EXPECT_NE(written.find("\"Title\"=\"Korvane 5.1\""), std::string::npos);
    EXPECT_EQ(written.find(std::string(kTools) + "\\\\"), std::string::npos) << written;
  }
}

TEST(Link, LinkLeadingNowhereIsAKeyThatIsNotThere) {
  const std::string file = FileWithLink(std::string(kUser) + "Software\\Missing\\tools");
  EXPECT_EQ(Update(file), file);
}

// This registry holds the user's hive alone; a link elsewhere cannot be
// followed, and going on as if the key were absent would lose the entry.
TEST(Link, LinkOutsideTheUsersHiveIsRefusedNamingKeyAndTarget) {
  for (const std::string target : {"\\Registry\\Machine\\Software\\Shared\\tools",
                                   "\\Registry\\User\\S-1-5-21-0-0-0-10000\\Software\\Shared\\tools",
                                   "Software\\Shared\\tools"}) {
    SCOPED_TRACE(target);
    try {
      Update(FileWithLink(target));
      ADD_FAILURE() << "followed";
    } catch (const korvane::ERegistryException& error) {
      EXPECT_NE(error.Message().find("'HKEY_CURRENT_USER\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools' "
                                     "is a link to '" + target + "', outside the current user's registry"),
                std::string::npos)
          << error.Message();
    }
  }
}

// A chain of `links` links in a row from the tools key to Shared\tools.
std::string FileWithChain(int links) {
  const auto chain = [](int i) { return "Software\\Chain\\L" + std::to_string(i); };
  const auto section = [](int i) { return "Software\\\\Chain\\\\L" + std::to_string(i); };
  std::string file = "WINE REGISTRY Version 2\n";
  for (int i = 0; i < links; ++i) {
    const std::string path = i == 0 ? std::string(kTools) : section(i);
    const std::string target = i + 1 == links ? "Software\\Shared\\tools" : chain(i + 1);
    file += LinkSection(path, std::string(kUser) + target);
  }
  return file + "\n[Software\\\\Shared\\\\tools\\\\10000] 1700000000\n\"Title\"=\"Geocoder\"\n";
}

// Wine 8 follows a link inside the lookup that met it, 32 lookups deep at
// most: a chain of 32 links leads to its target, a longer one (or one that
// goes round) to nothing that Wine opens. Past the limit the run fails
// rather than skip the release as if it had no tool list.
TEST(Link, ChainIsFollowedAsFarAsWineFollowsItAndRefusedPastThat) {
  for (const int links : {17, 32}) {
    const std::string written = Update(FileWithChain(links));
    EXPECT_NE(written.find("\n[Software\\\\Shared\\\\tools\\\\10001] "), std::string::npos) << links << " links";
  }
  const std::string past = "' is a link reached through 32 links in a row, more than the registry follows";
  const std::string looped = LinkSection(kTools, std::string(kUser) + "Software\\Chain\\L1") +
                             LinkSection("Software\\\\Chain\\\\L1", std::string(kUser) + "Software\\Chain\\L1");
  const struct {
    const char* label;
    std::string file;
    std::string message;
  } cases[] = {
      {"33 links", FileWithChain(33), "The registry key 'HKEY_CURRENT_USER\\Software\\Chain\\L32" + past},
      {"a link to itself", "WINE REGISTRY Version 2\n" + looped,
       "The registry key 'HKEY_CURRENT_USER\\Software\\Chain\\L1" + past},
  };
  for (const auto& c : cases) {
    try {
      Update(c.file);
      ADD_FAILURE() << c.label << ": no failure";
    } catch (const korvane::ERegistryException& error) {
      EXPECT_EQ(error.Message(), c.message) << c.label;
    }
  }
}

// Such a link is neither a key there nor one absent: every operation of the
// registry object on a path through it raises, key tests included, so that
// the run fails with the report rather than skip the release.
TEST(Link, RegistryObjectRaisesOnEveryPathThroughALinkItCannotFollow) {
  const std::string outside = "\\Registry\\Machine\\Software\\Shared\\tools";
  const struct {
    const char* label;
    std::string file;
    std::string message;
  } links[] = {
      {"outside the user's hive", FileWithLink(outside),
       "The registry key 'HKEY_CURRENT_USER\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools' is a link to '" +
           outside + "', outside the current user's registry; it is not followed"},
      {"33 links", FileWithChain(33),
       "The registry key 'HKEY_CURRENT_USER\\Software\\Chain\\L32' is a link reached through 32 links in a row, more "
       "than the registry follows"},
  };
  const std::string tools = "\\Software\\MapInfo\\MapInfo\\Professional\\1000\\tools";
  std::vector<std::string> names;
  const struct {
    const char* label;
    std::function<void(korvane::TRegistry&)> act;
  } operations[] = {
      {"KeyExists", [&](korvane::TRegistry& reg) { reg.KeyExists(tools); }},
      {"KeyAbsent", [&](korvane::TRegistry& reg) { reg.KeyAbsent(tools + "\\10000"); }},
      {"OpenKey", [&](korvane::TRegistry& reg) { reg.OpenKey(tools + "\\10000", false); }},
      {"OpenKey, creating", [&](korvane::TRegistry& reg) { reg.OpenKey(tools + "\\10001", true); }},
      {"SubkeyNames", [&](korvane::TRegistry& reg) { reg.SubkeyNames(tools, names); }},
      {"DeleteKey", [&](korvane::TRegistry& reg) { reg.DeleteKey(tools + "\\10000"); }},
  };
  for (const auto& link : links) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(std::string(link.label) + ", " + operation.label);
      Hive tree;
      user_reg::ParseUserReg(link.file, tree);
      const Mount mount(tree);
      korvane::TRegistry reg;
      EXPECT_EQ(korvane::testing::RegistryFailureOf([&] { operation.act(reg); }), link.message);
    }
  }
}

}  // namespace
}  // namespace hive
