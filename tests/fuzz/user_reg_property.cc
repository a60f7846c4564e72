#include "fuzz/user_reg_property.h"

#include <functional>
#include <vector>

#include "user_reg/origin.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"

namespace korvane::fuzz {

namespace {

bool HadSection(const hive::Key& key) {
  const user_reg::SectionOrigin* origin = user_reg::SectionOriginOf(key);
  return origin && origin->HadSection();
}

std::string PathOf(const hive::Key& key) {
  if (!key.parent) return "(root)";
  if (!key.parent->parent) return key.name;
  return PathOf(*key.parent) + "\\" + key.name;
}

// Class and link are what a key holds besides its values; the reader keeps
// other option lines only as text.
std::vector<std::string> ClassAndLink(const hive::Key& key) {
  std::vector<std::string> lines;
  const user_reg::SectionOrigin* origin = user_reg::SectionOriginOf(key);
  if (!origin) return lines;
  for (const std::string& option : origin->Options()) {
    const std::size_t at = option.find_first_not_of(" \t\v\f\r\n");
    if (at == std::string::npos) continue;
    if (option.compare(at, 7, "#class=") == 0 || option.compare(at, 5, "#link") == 0) lines.push_back(option);
  }
  return lines;
}

void ForEachKey(hive::Key& key, const std::function<void(hive::Key&)>& visit) {
  visit(key);
  for (auto& sub : hive::Subkeys(key)) ForEachKey(*sub, visit);
}

// Empty when `text` reads; otherwise why not.
std::string Read(const std::string& text, hive::Hive& out) {
  try {
    user_reg::ParseUserReg(text, out);
  } catch (const user_reg::FormatError& error) {
    return "line " + std::to_string(error.line) + ": " + error.what;
  }
  return std::string();
}

}  // namespace

void WriteAllAnew(hive::Hive& tree) {
  ForEachKey(*tree.root, [](hive::Key& key) {
    if (key.origin) key.origin->Changed();
    for (hive::Value& value : hive::Values(key)) value.from_origin = hive::kMadeHere;
  });
}

std::string TreeDifference(const hive::Key& a, const hive::Key& b, bool compare_times) {
  // Spelled out only for a difference: the path costs as much as the depth.
  const auto at = [&a] { return "[" + PathOf(a) + "] "; };
  if (a.name != b.name) return at() + "is named " + b.name + " on the other side";
  if (ClassAndLink(a) != ClassAndLink(b)) return at() + "class or link lines differ";
  if (compare_times && HadSection(b) && a.modified != b.modified) return at() + "time differs";
  const std::vector<hive::Value>& a_values = hive::Values(a);
  const std::vector<hive::Value>& b_values = hive::Values(b);
  if (a_values.size() != b_values.size()) return at() + "number of values differs";
  for (std::size_t i = 0; i < a_values.size(); ++i) {
    const hive::Value& x = a_values[i];
    const hive::Value& y = b_values[i];
    const auto value = [&] { return at() + "value " + std::to_string(i) + " \"" + x.name + "\" "; };
    if (x.name != y.name) return value() + "is named \"" + y.name + "\" on the other side";
    if (x.type != y.type) return value() + "type differs";
    if (x.data != y.data) return value() + "data differs";
  }
  const auto& a_subkeys = hive::Subkeys(a);
  const auto& b_subkeys = hive::Subkeys(b);
  if (a_subkeys.size() != b_subkeys.size()) return at() + "number of subkeys differs";
  for (std::size_t i = 0; i < a_subkeys.size(); ++i) {
    std::string difference = TreeDifference(*a_subkeys[i], *b_subkeys[i], compare_times);
    if (!difference.empty()) return difference;
  }
  return std::string();
}

std::string CheckUserReg(const std::string& text) {
  hive::Hive read;
  if (!Read(text, read).empty()) return std::string();  // refusing is allowed
  // So is refusing a line Wine skips once its key is reached; looked for on
  // a tree of its own, so that the checks below reach keys as runs do.
  hive::Hive probe;
  Read(text, probe);
  try {
    ForEachKey(*probe.root, [](hive::Key& key) { hive::Values(key); });
  } catch (const user_reg::FormatError&) {
    return std::string();
  }

  const std::string kept = user_reg::SerializeUserReg(read);
  hive::Hive kept_again;
  if (std::string why = Read(kept, kept_again); !why.empty()) return "written as read, refused: " + why;
  // Sections without a time are dated when read: times cannot match here.
  if (std::string d = TreeDifference(*read.root, *kept_again.root, false); !d.empty())
    return "written as read, read back differently: " + d;
  if (user_reg::SerializeUserReg(kept_again) != kept) return "written as read, written differently the second time";

  WriteAllAnew(read);
  const std::string fresh = user_reg::SerializeUserReg(read);
  hive::Hive fresh_again;
  if (std::string why = Read(fresh, fresh_again); !why.empty()) return "written anew, refused: " + why;
  if (std::string d = TreeDifference(*read.root, *fresh_again.root, true); !d.empty())
    return "written anew, read back differently: " + d;
  WriteAllAnew(fresh_again);
  if (user_reg::SerializeUserReg(fresh_again) != fresh) return "written anew, written differently the second time";
  return std::string();
}

}  // namespace korvane::fuzz
