/*
 * Runs the same well-formed and malformed paths through both SplitPath and the PathParts reader,
 * which must agree. It then checks that Walk and Lookup follow names down a small tree without
 * regard to case, UTF-8 letters included.
 */
#include "hive/key_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hive/tree.h"

namespace hive {
namespace {

TEST(KeyPath, PathsSplitAtBackslashesAndAnEmptyPartIsMalformed) {
  const struct {
    std::string path;
    bool well_formed;
    std::vector<std::string> parts;  // when well formed
  } cases[] = {
      {"", true, {}},
      {"A", true, {"A"}},
      {"A\\b c\\D", true, {"A", "b c", "D"}},
      {"A\\B\\", true, {"A", "B"}},  // a trailing backslash
      {"/A.B", true, {"/A.B"}},
      {"\\", false, {}},
      {"\\A", false, {}},
      {"A\\\\B", false, {}},
      {"A\\B\\\\", false, {}},
  };
  // A single trailing backslash is allowed, but an empty part anywhere else is malformed, as in
  // "\\A", "A\\\\B" or a doubled trailing backslash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts with an entry left over, so a good split must replace the list rather than append to
    // it: "" must give no parts at all.
    std::vector<std::string> parts = {"left over"};
    EXPECT_EQ(SplitPath(c.path, parts), c.well_formed);
    if (c.well_formed) {
      EXPECT_EQ(parts, c.parts);
    }

    PathParts reader(c.path);
    // Every part is read first, so Malformed is asked once the reader has passed the whole path.
    for (std::string_view part; reader.Next(part);) {
    }
    EXPECT_EQ(reader.Malformed(), !c.well_formed);
  }
}

TEST(KeyPath, WalkFollowsNamesWithoutRegardToCase) {
  Hive tree;
  const std::shared_ptr<Key> a = AddSubkey(*tree.root, "Alpha");
  const std::shared_ptr<Key> b = AddSubkey(*a, "B\xc3\xa9ta");
  const std::shared_ptr<Key> c = AddSubkey(*b, "c");
  // A second "Béta" at the top level, so a walk that ignored where it started would find the wrong
  // key.
  AddSubkey(*tree.root, "B\xc3\xa9ta");
  const struct {
    const std::shared_ptr<Key>& from;
    std::string path;
    const Key* found;
  } cases[] = {
      {tree.root, "", tree.root.get()},
      {tree.root, "Alpha\\B\xc3\xa9ta\\c", c.get()},
      {tree.root, "ALPHA\\b\xc3\x89TA\\C", c.get()},
      {tree.root, "alpha\\B\xc3\xa9ta\\", b.get()},
      {a, "B\xc3\xa9ta\\c", c.get()},
      {tree.root, "Alpha\\Beta", nullptr},
      {tree.root, "Alpha\\B\xc3\xa9ta\\c\\d", nullptr},
      {tree.root, "\\Alpha", nullptr},
      {tree.root, "Alpha\\\\B\xc3\xa9ta", nullptr},
      {tree.root, "Alpha\\B\xc3\xa9ta\\\\", nullptr},
  };
  // "Alpha\\Beta" with a plain e finds nothing, while "ALPHA\\bÉTA\\C" finds c: é and É are one
  // letter here, but e is another.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.path);
    // Walk gives the slot that holds the key, and Lookup gives the key itself. Both must agree in
    // every case, null included.
    const std::shared_ptr<Key>* slot = Walk(t.from, t.path);
    EXPECT_EQ(slot ? slot->get() : nullptr, t.found);
    EXPECT_EQ(Lookup(t.from, t.path).get(), t.found);
  }
}

}  // namespace
}  // namespace hive
