/*
 * Generates tool-list registry layouts from a seed, so a differential test can run a product and
 * an oracle on the same trees. A private Random makes every seed give the same case whatever the
 * standard library. MakeToolListCase picks an edition, one to three release lists and their slot
 * keys, then shuffles them. AddSlotKey fills each slot with a numeric or look-alike name, an
 * optional marker of right or wrong form, optional subkeys and refusals. Describe renders a case
 * for the failure trace.
 */
#include "tool_list_cases.h"

#include <set>
#include <utility>

namespace korvane::testing {

namespace {

// Registry value type numbers as written into the cases.
constexpr std::uint32_t kSz = 1;
constexpr std::uint32_t kExpandSz = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kDwordBigEndian = 5;
constexpr std::uint32_t kMultiSz = 7;
constexpr std::uint32_t kQword = 11;

constexpr const char* kReleases[] = {"1000", "1050", "1100", "1150", "1200", "1250", "1500"};

// Our own generator, so that both builds' standard libraries make the same cases.
class Random {
 public:
  // The 32-bit seed starts a 64-bit state, and equal seeds give equal sequences.
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t bound) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Mixes the advanced state and reduces it into [0, bound).
    return static_cast<std::uint32_t>((z ^ (z >> 31)) % bound);
  }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// `number` little-endian, zero-extended or cut to `count` bytes.
std::string Bytes(std::uint32_t number, int count) {
  std::string data;
  // Takes the low byte of each shift and pads with zeros past the fourth. For example Bytes(5, 5)
  // gives 05 00 00 00 00 and Bytes(5, 2) gives 05 00.
  for (int i = 0; i < count; ++i) data.push_back(static_cast<char>(i < 4 ? number >> (8 * i) : 0));
  return data;
}

CaseValue Text(const std::string& name, const std::string& text) {
  // One byte per character plus a NUL. Seeding widens it to UTF-16 when the type is a string type.
  return {name, kSz, text + '\0'};
}

// Mostly a slot number near the start of the range or at its very end, so
// that slots, free gaps and look-alikes of the same number meet.
std::string SlotNumberText(Random& random) {
  // One time in six the number is 29990 to 29999, otherwise 10000 to 10015.
  const std::uint32_t number =
      random.OneIn(6) ? 29990 + random.Below(10) : 10000 + random.Below(16);
  return std::to_string(number);
}

std::string LookAlike(Random& random) {
  const std::string n = SlotNumberText(random);
  // Padded, signed, decimal, exponent and out-of-range forms. A reader that parses key names
  // loosely would mistake these for slots.
  const std::string forms[] = {"0" + n, n + " ", "+" + n,  " " + n,  n + ".0", n + "0", "-" + n,
                               "1e4",   "9999",  "30000", "99999", "100000", "1000",  "abcde",
                               "10003.0", "010000", "2e4"};
  return random.Pick(forms);
}

// A marker that the integer read takes, of this edition or another, or one
// of a wrong type or length.
CaseValue Marker(Random& random, std::uint32_t edition) {
  // Half the picks use the exact name, the rest differ only in case.
  const char* names[] = {"OrlindeKey", "OrlindeKey", "orlindekey", "ORLINDEKEY"};
  const std::string name = random.Pick(names);
  if (!random.OneIn(8)) {
    // Three of the six picks are the edition itself. The others are the next edition modulo 10, 4,
    // and all ones.
    const std::uint32_t ours[] = {edition, edition, edition, (edition + 1) % 10, 4, 0xFFFFFFFFu};
    return {name, kDword, Bytes(random.Pick(ours), 4)};
  }
  const std::string digit(1, static_cast<char>('0' + edition));
  // Wrong types, such as string, expandable, multi-string, binary, QWORD and big-endian, along
  // with DWORDs of the wrong length or empty.
  const CaseValue odd[] = {
      {name, kSz, digit + '\0'},
      {name, kSz, "12345" + std::string(1, '\0')},
      {name, kSz, "123" + std::string(1, '\0')},
      {name, kSz, std::string(1, '\0')},
      {name, kExpandSz, digit + '\0'},
      {name, kMultiSz, digit + std::string(2, '\0')},
      {name, kBinary, Bytes(edition, 4)},
      {name, kBinary, Bytes(edition, 5)},
      {name, kQword, Bytes(edition, 8)},
      {name, kDwordBigEndian, std::string(3, '\0') + static_cast<char>(edition)},
      {name, kDword, Bytes(edition, 5)},
      {name, kDword, Bytes(edition, 2)},  // reads as the edition, high bytes zero
      {name, kDword, ""},
  };
  return random.Pick(odd);
}

void AddSlotKey(Random& random, const std::string& tools, std::uint32_t edition, CaseFaults faults,
                std::set<std::string>& taken, std::vector<CaseKey>& keys) {
  const std::string name = random.OneIn(4) ? LookAlike(random) : SlotNumberText(random);
  CaseKey key;
  key.path = tools + "\\" + name;
  // A name already taken adds nothing, so `count` is only an upper bound on slots.
  if (!taken.insert(key.path).second) return;
  key.values.push_back(Text("Title", "Tool " + name));
  if (!random.OneIn(5)) key.values.push_back(Marker(random, edition));
  if (random.OneIn(2)) key.values.push_back(Text("Location", "C:\\Tools\\" + name + ".mbx"));
  const bool all = faults == CaseFaults::kAll;
  // Refusing full access happens under any fault setting, while refusing deletion needs kAll.
  if (random.OneIn(12)) key.refuse_full_access = true;
  if (all && random.OneIn(12)) key.refuse_delete = true;
  if (random.OneIn(5)) {
    // A subkey that refuses full access cannot be listed for the delete of
    // its own subkeys, so it stays, and so does the slot above it.
    CaseKey sub;
    // The subkey and its optional Deeper child go into `keys` ahead of the slot. Order does not
    // matter because the caller shuffles.
    sub.path = key.path + "\\Settings";
    sub.values.push_back(Text("Kept", name));
    if (random.OneIn(4)) sub.refuse_full_access = true;
    if (all && random.OneIn(4)) sub.refuse_delete = true;
    // Deeper never gets refusals and is not recorded in `taken`.
    if (random.OneIn(2)) keys.push_back(CaseKey{sub.path + "\\Deeper", {Text("Kept", name)}});
    keys.push_back(std::move(sub));
  }
  keys.push_back(std::move(key));
}

std::string Visible(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslash is escaped too, so the output is unambiguous. For example a NUL shows as \x00 and
    // a backslash as \x5C.
    if (byte >= 32 && byte < 127 && c != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

}  // namespace

std::string ToolListCase::Describe() const {
  std::string text = "version " + version_text;
  for (const CaseKey& key : keys) {
    text += "\n  [" + key.path + "]";
    if (key.refuse_full_access) text += " refuses full access";
    if (key.refuse_delete) text += " refuses deletion";
    if (key.refuse_new_subkeys) text += " refuses new subkeys";
    if (key.refuse_listing) text += " refuses listing";
    for (const CaseValue& value : key.values)
      text += "\n    " + value.name + " type " + std::to_string(value.type) + " \"" +
              Visible(value.data) + "\"";
  }
  return text;
}

ToolListCase MakeToolListCase(std::uint32_t seed, CaseFaults faults) {
  Random random(seed);
  // The edition is 5 three times in four, otherwise 0 to 9.
  const std::uint32_t edition = random.OneIn(4) ? random.Below(10) : 5;
  ToolListCase result;
  // The version text's first character is the edition digit, for example "7.0".
  result.version_text = std::to_string(edition) + ".0";
  std::set<std::string> taken;
  // One to three picks. A repeated release is skipped, so fewer lists can appear.
  const std::uint32_t releases = 1 + random.Below(3);
  for (std::uint32_t i = 0; i < releases; ++i) {
    const std::string tools = std::string("SOFTWARE\\MapInfo\\MapInfo\\Professional\\") +
                              random.Pick(kReleases) + "\\tools";
    if (!taken.insert(tools).second) continue;
    CaseKey tools_key{tools, {}};
    // These list-wide refusals happen only under kAll: new subkeys one time in 25, listing one
    // time in 10.
    if (faults == CaseFaults::kAll && random.OneIn(25)) tools_key.refuse_new_subkeys = true;
    if (faults == CaseFaults::kAll && random.OneIn(10)) tools_key.refuse_listing = true;
    result.keys.push_back(tools_key);
    // 0 to 11 slot attempts, plus 20 one time in four, so at most 31.
    const std::uint32_t count = random.Below(12) + (random.OneIn(4) ? 20 : 0);
    for (std::uint32_t k = 0; k < count; ++k)
      AddSlotKey(random, tools, edition, faults, taken, result.keys);
  }
  // Made in random order: a listing need not follow the order of making.
  for (std::size_t i = result.keys.size(); i > 1; --i)
    std::swap(result.keys[i - 1], result.keys[random.Below(static_cast<std::uint32_t>(i))]);
  return result;
}

}  // namespace korvane::testing
