// What reading and writing user.reg promise for any text, as one check that
// the fuzz target runs and the unit tests replay on the kept inputs.
#ifndef KORVANE_TESTS_FUZZ_USER_REG_PROPERTY_H_
#define KORVANE_TESTS_FUZZ_USER_REG_PROPERTY_H_

#include <string>

#include "hive/tree.h"

namespace korvane::fuzz {

// Empty when `text` is refused with a FormatError, or when the registry read
// from it is read back the same from what is written for it, both with its
// sections kept as read and with every section written anew; otherwise what
// differs. Any other exception is let through.
std::string CheckUserReg(const std::string& text);

// As after a change to every key: each section is written from the tree.
void WriteAllAnew(hive::Hive& tree);

// The first difference between two trees, by key path: names, class and link
// lines, values (names, types, data) and subkeys, in order. With
// `compare_times`, also the time of each key of `b` that has a section.
// Empty when there is none.
std::string TreeDifference(const hive::Key& a, const hive::Key& b, bool compare_times);

}  // namespace korvane::fuzz

#endif  // KORVANE_TESTS_FUZZ_USER_REG_PROPERTY_H_
