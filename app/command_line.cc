#include "app/command_line.h"

namespace korvane {

namespace {

bool IsSeparator(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Skips separators, and "" pairs standing where an item would begin.
const char* SkipToItem(const char* p) {
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (p[0] == '"' && p[1] == '"') {
      p += 2;
      continue;
    }
    return p;
  }
}

// Reads one item starting at `p` into `item`; returns where it stopped.
const char* ReadItem(const char* p, std::string& item) {
  item.clear();
  while (*p && !IsSeparator(*p)) {
    if (item.size() >= kMaxItemBytes) break;  // the rest begins the next item
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        // Bytes past the limit inside a quoted run are dropped.
        if (item.size() < kMaxItemBytes) item.push_back(*p);
        ++p;
      }
      if (*p == '"') ++p;
    } else {
      item.push_back(*p++);
    }
  }
  return p;
}

}  // namespace

std::string CommandLineItem(const char* command_line, int index) {
  std::string item;
  const char* p = command_line ? command_line : "";
  for (int i = 0; i <= index; ++i) {
    p = SkipToItem(p);
    if (!*p) return std::string();
    p = ReadItem(p, item);
  }
  return item;
}

}  // namespace korvane
