// Splits a raw command line into items the way installers expect this tool
// to: no escape character, quoted runs inside items, an empty "" pair
// skipped, items cut at 4096 bytes.
#ifndef KORVANE_APP_COMMAND_LINE_H_
#define KORVANE_APP_COMMAND_LINE_H_

#include <cstddef>
#include <string>

namespace korvane {

constexpr std::size_t kMaxItemBytes = 4096;

// One character of a command line: the code units it spans, and the bytes
// it counts for against an item's 4096.
struct CharacterSize {
  std::size_t units;
  std::size_t bytes;
};

namespace split {

template <typename Char>
bool IsSeparator(Char c) {
  return c >= 1 && c <= 32;
}

// Skips separators, and "" pairs standing where an item would begin.
template <typename Char>
const Char* SkipToItem(const Char* p) {
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (p[0] == '"' && p[1] == '"') {
      p += 2;
      continue;
    }
    return p;
  }
}

// Reads one item starting at `p` into `item`; returns where it stopped. A
// character that would pass the limit is never split: outside quotes it
// begins the next item; inside them it and the rest of the run are dropped,
// and the full item ends with the run.
template <typename Char, typename Measure>
const Char* ReadItem(const Char* p, std::basic_string<Char>& item, Measure measure) {
  item.clear();
  std::size_t bytes = 0;
  while (*p && !IsSeparator(*p)) {
    if (bytes >= kMaxItemBytes) break;  // the rest begins the next item
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        const CharacterSize size = measure(p);
        if (bytes + size.bytes <= kMaxItemBytes) {
          item.append(p, size.units);
          bytes += size.bytes;
        } else {
          bytes = kMaxItemBytes;
        }
        p += size.units;
      }
      if (*p == '"') ++p;
      continue;
    }
    const CharacterSize size = measure(p);
    if (bytes + size.bytes > kMaxItemBytes) break;
    item.append(p, size.units);
    bytes += size.bytes;
    p += size.units;
  }
  return p;
}

}  // namespace split

// Item `index` of the NUL-terminated `command_line`; item 0 names the
// program. An item beyond the last one is empty text. `measure(p)` sizes the
// character that starts at `p`; the units that separate and quote are those
// of ASCII, whatever the width of the text.
template <typename Char, typename Measure>
std::basic_string<Char> CommandLineItem(const Char* command_line, int index, Measure measure) {
  static const Char kEmpty[1] = {0};
  std::basic_string<Char> item;
  const Char* p = command_line ? command_line : kEmpty;
  for (int i = 0; i <= index; ++i) {
    p = split::SkipToItem(p);
    if (!*p) return std::basic_string<Char>();
    p = split::ReadItem(p, item, measure);
  }
  return item;
}

// The same for a command line of bytes, each one a character.
inline std::string CommandLineItem(const char* command_line, int index) {
  return CommandLineItem(command_line, index, [](const char*) { return CharacterSize{1, 1}; });
}

}  // namespace korvane

#endif  // KORVANE_APP_COMMAND_LINE_H_
