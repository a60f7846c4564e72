/*
 * Shared material for the user.reg tests. Fixture reads a sample file kept beside this source.
 * Text and Bytes build value data in the form the registry stores. ManyKeys builds a large file
 * out of order. WineFile parses the fixture once per test and walks paths to reach its keys.
 */
#include "user_reg/fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "hive/key_path.h"
#include "text/unicode.h"
#include "user_reg/reader.h"

namespace user_reg::fixture {

using hive::FindSubkeySlot;
using hive::Key;
using hive::SplitPath;

std::string Fixture() {
  std::string path = __FILE__;
  // The directory is taken up to the last '/' in __FILE__. If there is no '/', npos + 1 is 0, and
  // the path is read relative to the working directory.
  path = path.substr(0, path.find_last_of('/') + 1) + "fixtures/user.reg";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be read leaves the text empty, and SetUp's assertion reports it.
  text << in.rdbuf();
  return text.str();
}

// A NUL unit is added before packing, so u"ab" becomes 61 00 62 00 00 00.
std::vector<std::uint8_t> Text(const std::u16string& units) { return korvane::PackUtf16Le(units + u'\0'); }

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

std::string ManyKeys() {
  std::string text = std::string(kHeader) + "\n[Software\\\\Other] 1700000000\n\"v\"=\"x\"\n";
  char section[160];
  // Even keys K05998 down to K00000, 3000 in all. The odd keys that follow get only a Sub section
  // each, so they exist only as implied parents. K01000 then appears a second time.
  for (int i = 5998; i >= 0; i -= 2) {
    std::snprintf(section, sizeof section, "\n[Software\\\\Many\\\\K%05d] 1700000000\n\"n\"=dword:%08x\n", i, i);
    text += section;
  }
  for (int i = 1; i < 6000; i += 2) {
    std::snprintf(section, sizeof section, "\n[Software\\\\Many\\\\K%05d\\\\Sub] 1700000000\n\"n\"=dword:%08x\n", i, i);
    text += section;
  }
  return text + "\n[Software\\\\Many\\\\K01000] 1700000000\n\"again\"=\"yes\"\n\n[Software\\\\Apps] 1700000000\n";
}

void WineFile::SetUp() {
  text = Fixture();
  ASSERT_FALSE(text.empty());
  ParseUserReg(text, tree);
}

hive::Key& WineFile::At(const std::string& path) {
  std::vector<std::string> parts;
  SplitPath(path, parts);
  const std::shared_ptr<Key>* key = &tree.root;
  for (const std::string& part : parts) {
    key = FindSubkeySlot(**key, part);
    // A missing part fails the test but returns the root, so the caller gets a key reference
    // instead of a null dereference.
    if (!key) {
      ADD_FAILURE() << "no key " << path;
      return *tree.root;
    }
  }
  return **key;
}

}  // namespace user_reg::fixture
