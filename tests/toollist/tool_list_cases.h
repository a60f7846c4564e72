// Tool lists made from a seed, for tests that run the update and an oracle
// on the same registry content and compare what each leaves behind. Plain
// data, so that the stand-in's tests and the Windows tests share it.
#ifndef KORVANE_TESTS_TOOLLIST_TOOL_LIST_CASES_H_
#define KORVANE_TESTS_TOOLLIST_TOOL_LIST_CASES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::testing {

struct CaseValue {
  std::string name;
  std::uint32_t type = 0;
  std::string data;  // as the ANSI registry functions take it
};

struct CaseKey {
  std::string path;  // from HKEY_CURRENT_USER, no leading backslash
  std::vector<CaseValue> values;
  bool refuse_full_access = false;
  bool refuse_delete = false;
  bool refuse_new_subkeys = false;
  bool refuse_listing = false;  // the stand-in's fault only
};

struct ToolListCase {
  std::string version_text;  // its first digit is the edition
  std::vector<CaseKey> keys;  // in the order they are to be made
  std::string Describe() const;
};

// Which refusals a case may hold: the stand-in can make a key refuse any of
// them; a real registry's access rules give refused full access alone.
enum class CaseFaults { kAll, kFullAccessOnly };

// The same seed gives the same case. Slots and names that only look like
// slots, markers of every type and length among this edition's entries,
// other editions and tools, slots with subkeys, and now and then a slot or
// subkey that refuses full access (or deletion), or a tools key that
// refuses new subkeys or listing.
ToolListCase MakeToolListCase(std::uint32_t seed, CaseFaults faults);

}  // namespace korvane::testing

#endif  // KORVANE_TESTS_TOOLLIST_TOOL_LIST_CASES_H_
