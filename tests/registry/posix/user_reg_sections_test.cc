#include "registry/posix/user_reg_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "fuzz/user_reg_property.h"
#include "registry/posix/tree.h"
#include "registry/posix/user_reg_fixture.h"
#include "registry/posix/user_reg_reader.h"
#include "registry/posix/user_reg_writer.h"

namespace hive {
namespace {

using fixture::ManyKeys;

TEST(UserRegSections, ReadInAnyOrderItIsWrittenAndReadBackInTheTreesOrder) {
  EXPECT_EQ(korvane::fuzz::CheckUserReg(ManyKeys()), "");
  Hive hive;
  ParseUserReg(ManyKeys(), hive);
  const std::string written = SerializeUserReg(hive);
  std::size_t at = 0;
  for (const char* key : {"[Software\\\\Apps]", "[Software\\\\Many\\\\K00000]", "[Software\\\\Many\\\\K00001\\\\Sub]",
                          "[Software\\\\Many\\\\K01000]", "\"again\"", "[Software\\\\Many\\\\K05999\\\\Sub]",
                          "[Software\\\\Other]"}) {
    const std::size_t next = written.find(key, at);
    EXPECT_NE(next, std::string::npos) << key << " not after the one before";
    at = next;
  }
}

}  // namespace
}  // namespace hive
