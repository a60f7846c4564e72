// Writes a user.reg of one of the shapes that once made a run slow or large:
// each is a valid file as Wine could hold it, with release 1000's tool list
// in it so that a run on it sweeps, appends and saves.
//   korvane_file_shapes <shape> <file>      (shapes: korvane_file_shapes list)
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr const char* kTools = "Software\\\\MapInfo\\\\MapInfo\\\\Professional\\\\1000\\\\tools";

// One Wine-written section of the tool list: a slot of another edition.
void ToolList(std::FILE* out) {
  std::fprintf(out, "\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n", kTools);
  std::fprintf(out,
               "\n[%s\\\\10000] 1700000000\n#time=1da1b2c3d4e5f60\n\"OrlindeKey\"=dword:00000007\n"
               "\"Title\"=\"Other 7.0\"\n",
               kTools);
}

// Values in a slot of the benchmark's edition, which the sweep reads and
// deletes.
void ValuesInOneKey(std::FILE* out, int count) {
  std::fprintf(out, "\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n", kTools);
  std::fprintf(out, "\n[%s\\\\10000] 1700000000\n#time=1da1b2c3d4e5f60\n\"OrlindeKey\"=dword:00000005\n", kTools);
  for (int i = 0; i < count; ++i) std::fprintf(out, "\"v%06d\"=\"x\"\n", i);
}

// Sibling keys, each section after the one that sorts after it.
void ReverseSortedKeys(std::FILE* out, int count) {
  ToolList(out);
  for (int i = count - 1; i >= 0; --i) std::fprintf(out, "\n[Software\\\\Sib\\\\K%06d] 1700000000\n", i);
}

// One key given in many sections.
void RepeatedKey(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i)
    std::fprintf(out, "\n[Software\\\\Repeated] 1700000000\n\"v%05d\"=\"a value of forty bytes or so\"\n", i);
}

// Sections of a header line alone, as short as they come.
void OneLineKeys(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "[k%07d]\n", i);
}

// One-line sections again, each of a key whose parent has no section of
// its own.
void OneLineSubkeys(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "[k%07d\\\\b]\n", i);
}

// Keys without values, as Wine writes them.
void WineEmptyKeys(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i)
    std::fprintf(out, "\n[Software\\\\Empty\\\\Key%07d] 1700000000\n#time=1da1b2c3d4e5f60\n", i);
}

// One key in one-line sections that spell its parent otherwise than the
// tool list does: Wine names the key as the file first spells it, and
// every section's path was once copied to find out.
void KeySpelledTwoWays(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i) std::fputs("[SOFTWARE\\\\xyz]\n", out);
}

// One-line values in the tools key, in reverse order: a run that adds a
// slot writes the key anew, its values sorted.
void ValuesInToolsKey(std::FILE* out, int count) {
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::fprintf(out, "\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n", kTools);
  for (int i = count - 1; i >= 0; --i)
    std::fprintf(out, "\"%c%c%c%c\"=\"\"\n", kDigits[i / 46656 % 36], kDigits[i / 1296 % 36], kDigits[i / 36 % 36],
                 kDigits[i % 36]);
  std::fprintf(out, "\n[%s\\\\10000] 1700000000\n#time=1da1b2c3d4e5f60\n\"OrlindeKey\"=dword:00000007\n", kTools);
}

// One-line subkeys of the tools key that are no slots, which the sweep
// lists and passes over.
void OtherKeysInToolsKey(std::FILE* out, int count) {
  ToolList(out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "[%s\\\\x%05x]\n", kTools, i);
}

// A slot of the benchmark's edition with one-line subkeys, which both
// programs delete one by one, deepest first.
void SlotWithSubkeys(std::FILE* out, int count) {
  std::fprintf(out, "\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n", kTools);
  std::fprintf(out, "\n[%s\\\\10000] 1700000000\n#time=1da1b2c3d4e5f60\n\"OrlindeKey\"=dword:00000005\n", kTools);
  for (int i = 0; i < count; ++i) std::fprintf(out, "[%s\\\\10000\\\\s%07d]\n", kTools, i);
}

struct Shape {
  const char* name;
  void (*write)(std::FILE*, int);
  int count;
};

constexpr Shape kShapes[] = {
    {"values-in-one-key", ValuesInOneKey, 200000},
    {"reverse-sorted-keys", ReverseSortedKeys, 200000},
    {"repeated-key", RepeatedKey, 40000},
    {"one-line-keys", OneLineKeys, 5090000},
    {"one-line-subkeys", OneLineSubkeys, 2500000},
    {"wine-empty-keys", WineEmptyKeys, 1100000},
    {"key-spelled-two-ways-1m", KeySpelledTwoWays, 1000000},
    {"key-spelled-two-ways-3m", KeySpelledTwoWays, 3000000},
    {"values-in-tools-key", ValuesInToolsKey, 1000000},
    {"other-keys-in-tools-key", OtherKeysInToolsKey, 300000},
    {"slot-with-25k-subkeys", SlotWithSubkeys, 25000},
    {"slot-with-100k-subkeys", SlotWithSubkeys, 100000},
    {"slot-with-200k-subkeys", SlotWithSubkeys, 200000},
    {"slot-with-1m-subkeys", SlotWithSubkeys, 1000000},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    for (const Shape& shape : kShapes) std::printf("%s\n", shape.name);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvane_file_shapes <shape> <file> | list\n");
    return 2;
  }
  for (const Shape& shape : kShapes) {
    if (std::strcmp(argv[1], shape.name) != 0) continue;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n");
    shape.write(out, shape.count);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "korvane_file_shapes: no shape '%s'\n", argv[1]);
  return 2;
}
