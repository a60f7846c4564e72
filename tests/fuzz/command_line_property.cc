#include "fuzz/command_line_property.h"

#include <utility>
#include <vector>

namespace korvane::fuzz {

namespace {

// Each item costs a scan from the line's start.
constexpr std::size_t kMaxItems = 100;

bool IsSeparator(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Items from 0 on, up to the first empty one (which ends them) or kMaxItems.
std::vector<std::string> Items(const std::vector<char>& line, Splitter split) {
  std::vector<std::string> items;
  while (items.size() < kMaxItems) {
    std::string item = split(line.data(), static_cast<int>(items.size()));
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

// Without a quote the rules come down to runs of non-separators, each cut
// into pieces of at most kMaxItemBytes.
std::vector<std::string> UnquotedItems(const std::string& line) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (items.size() < kMaxItems) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !IsSeparator(line[end]) && end - at < kMaxItemBytes) ++end;
    items.push_back(line.substr(at, end - at));
    at = end;
  }
  return items;
}

std::string ItemText(std::size_t index) { return "item " + std::to_string(index) + " "; }

}  // namespace

std::string CheckCommandLine(const std::string& input, Splitter split) {
  const std::string line(input.c_str());
  // Exactly as long as the line and its NUL, so that reading past the NUL
  // leaves the allocation and AddressSanitizer sees it.
  const std::vector<char> first(line.c_str(), line.c_str() + line.size() + 1);
  const std::vector<std::string> items = Items(first, split);

  for (std::size_t i = 0; i < items.size(); ++i) {
    // Quoted runs included: their bytes past the limit are dropped.
    if (items[i].size() > kMaxItemBytes)
      return ItemText(i) + "has " + std::to_string(items[i].size()) + " bytes, over the limit";
    // There is no escape character: every quote opens or closes a run.
    if (items[i].find('"') != std::string::npos) return ItemText(i) + "holds a quote";
  }

  if (items.size() < kMaxItems) {
    const std::size_t end = items.size();
    for (std::size_t i : {end + 1, end + 2, end + 50})
      if (!split(first.data(), static_cast<int>(i)).empty()) return ItemText(i) + "follows an empty item";
  }

  // Every byte of every item comes from the line, items in the line's order.
  std::size_t at = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (char c : items[i]) {
      at = line.find(c, at);
      if (at == std::string::npos) return ItemText(i) + "has bytes that are not the line's, in order";
      ++at;
    }
  }

  const std::vector<char> second = first;  // same bytes, elsewhere in memory
  if (Items(second, split) != items) return "splitting the line again gave other items";

  if (line.find('"') == std::string::npos && items != UnquotedItems(line))
    return "items of a line without quotes are not its runs of non-separators";
  return std::string();
}

}  // namespace korvane::fuzz
