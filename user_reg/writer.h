// Writes the stand-in registry's tree as a Wine prefix's user.reg: sections
// of unchanged keys as they were read, changed and new keys the way Wine
// writes them.
#ifndef KORVANE_USER_REG_WRITER_H_
#define KORVANE_USER_REG_WRITER_H_

#include <functional>
#include <string>
#include <string_view>

#include "hive/tree.h"

namespace user_reg {

// The file for the hive: its preamble (a bare header line when it has none),
// then each key's section, in the tree's order, skipping volatile keys.
// `write` gets the text piece by piece, in order; a false from it ends the
// writing, and the result is false.
bool WriteUserReg(const hive::Hive& tree, const std::function<bool(std::string_view)>& write);
std::string SerializeUserReg(const hive::Hive& tree);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_WRITER_H_
