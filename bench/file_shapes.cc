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

// 200,000 values in a slot of the benchmark's edition, which the sweep
// reads and deletes.
void ValuesInOneKey(std::FILE* out) {
  std::fprintf(out, "\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n", kTools);
  std::fprintf(out, "\n[%s\\\\10000] 1700000000\n#time=1da1b2c3d4e5f60\n\"OrlindeKey\"=dword:00000005\n", kTools);
  for (int i = 0; i < 200000; ++i) std::fprintf(out, "\"v%06d\"=\"x\"\n", i);
}

// 200,000 sibling keys, each section after the one that sorts after it.
void ReverseSortedKeys(std::FILE* out) {
  ToolList(out);
  for (int i = 199999; i >= 0; --i) std::fprintf(out, "\n[Software\\\\Sib\\\\K%06d] 1700000000\n", i);
}

// One key given in 40,000 sections.
void RepeatedKey(std::FILE* out) {
  ToolList(out);
  for (int i = 0; i < 40000; ++i)
    std::fprintf(out, "\n[Software\\\\Repeated] 1700000000\n\"v%05d\"=\"a value of forty bytes or so\"\n", i);
}

// Sections of a header line alone, as short as they come: 56 MB of them.
void OneLineKeys(std::FILE* out) {
  ToolList(out);
  for (int i = 0; i < 5090000; ++i) std::fprintf(out, "[k%07d]\n", i);
}

// One-line sections again, each of a key whose parent has no section of
// its own: 2.5 million of them, 33 MB.
void OneLineSubkeys(std::FILE* out) {
  ToolList(out);
  for (int i = 0; i < 2500000; ++i) std::fprintf(out, "[k%07d\\\\b]\n", i);
}

// Keys without values, as Wine writes them: 71 MB of them.
void WineEmptyKeys(std::FILE* out) {
  ToolList(out);
  for (int i = 0; i < 1100000; ++i)
    std::fprintf(out, "\n[Software\\\\Empty\\\\Key%07d] 1700000000\n#time=1da1b2c3d4e5f60\n", i);
}

struct Shape {
  const char* name;
  void (*write)(std::FILE*);
};

constexpr Shape kShapes[] = {
    {"values-in-one-key", ValuesInOneKey}, {"reverse-sorted-keys", ReverseSortedKeys},
    {"repeated-key", RepeatedKey},         {"one-line-keys", OneLineKeys},
    {"one-line-subkeys", OneLineSubkeys},  {"wine-empty-keys", WineEmptyKeys},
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
    shape.write(out);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "korvane_file_shapes: no shape '%s'\n", argv[1]);
  return 2;
}
