// The text form of a Wine prefix's user.reg, read into and written from the
// stand-in registry's tree. Reading keeps every section's and value's bytes,
// so that writing an unchanged tree gives back the file as it was, and only
// changed keys get sections written anew, the way Wine writes them.
#ifndef KORVANE_REGISTRY_POSIX_USER_REG_H_
#define KORVANE_REGISTRY_POSIX_USER_REG_H_

#include <string>

#include "registry/posix/hive.h"

namespace hive {

struct FormatError {
  int line;  // 1-based
  std::string what;
};

// Fills `out`, a fresh hive, from a whole file. A section owns the blank
// lines just before its header line; a key's `options` hold its option
// lines other than #time=, without their line ends. Throws FormatError on
// anything Wine would not have written or could not read back unchanged.
// The text is kept in `out.source`: keys' sections and values point into it.
void ParseUserReg(std::string text, Hive& out);

// Fills a loaded key's values from its section, which ParseUserReg checked.
void ReadSectionValues(const Key& key);

// The file for the hive: its preamble (a bare header line when it has none),
// then each key's section, in the tree's order, skipping volatile keys.
std::string SerializeUserReg(const Hive& hive);

}  // namespace hive

#endif  // KORVANE_REGISTRY_POSIX_USER_REG_H_
