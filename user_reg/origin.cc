#include "user_reg/origin.h"

#include <algorithm>
#include <optional>

#include "hive/name_order.h"
#include "user_reg/header.h"
#include "user_reg/key_values.h"

namespace user_reg {

using hive::CompareNames;
using hive::CompareNameUnits;
using hive::Hive;
using hive::InsertSubkey;
using hive::Key;
using hive::kTicksPerSecond;
using hive::kUnixEpochTicks;
using hive::NameUnits;
using hive::Now;
using hive::Value;

namespace {

// A parent with up to this many sections below it has all its subkeys made
// at once: cheap, and every later lookup is one binary search.
constexpr std::size_t kMakeAllUpTo = 4096;

// Windows keeps a registry tree to 512 levels.
constexpr std::size_t kMaxKeyDepth = 512;

// Wine's reading of #time=: hex digits up to the first other character,
// the oldest falling off the top.
std::uint64_t OptionTime(std::string_view digits) {
  std::uint64_t time = 0;
  for (std::size_t at = 0; at < digits.size() && HexDigit(digits[at]) >= 0; ++at)
    time = (time << 4) | static_cast<std::uint64_t>(HexDigit(digits[at]));
  return time;
}

// The time of the key a section is the first of: as Wine, a #time= other
// than 0 wins over the header's time, and the load time stands in for both.
std::uint64_t SectionTime(std::string_view text, const Section& section) {
  const std::size_t header = HeaderStart(text, section);
  LineReader lines(text.substr(header, section.end - header));
  Line line{};
  lines.Next(line);
  const std::string_view header_line = line.content;
  while (lines.Next(line)) {
    const std::size_t at = SkipSpace(line.content, 0);
    if (line.content.substr(at, 6) != "#time=") continue;
    if (const std::uint64_t time = OptionTime(line.content.substr(at + 6))) return time;
  }
  const std::optional<std::uint32_t> seconds = HeaderSeconds(header_line);
  return seconds ? *seconds * kTicksPerSecond + kUnixEpochTicks : Now();
}

// Sets up a key made from sections [first, end) of `file`.
SectionOrigin& Attach(Key& key, std::shared_ptr<const LoadedFile> file, std::size_t depth, std::size_t first,
                      std::size_t end) {
  auto origin = std::make_unique<SectionOrigin>(std::move(file), depth, first, end);
  SectionOrigin& made = *origin;
  key.values_pending = made.HadSection();
  key.subkeys_pending = made.OwnEnd() < end;
  key.origin = std::move(origin);
  return made;
}

}  // namespace

void SectionOrigin::MakeRoot(std::shared_ptr<const LoadedFile> file, Hive& tree) {
  Key& root = *tree.root;
  const std::size_t end = file->sections.size();
  SectionOrigin& origin = Attach(root, std::move(file), 0, 0, end);
  if (origin.HadSection()) origin.ReadHead(root);
}

SectionOrigin::SectionOrigin(std::shared_ptr<const LoadedFile> file, std::size_t depth, std::size_t first,
                             std::size_t end)
    : file_(std::move(file)), depth_(depth), first_(first), own_end_(first), end_(end) {
  while (own_end_ < end_ && SectionPathHasDepth(*file_, file_->sections[own_end_], depth_)) ++own_end_;
}

const SectionOrigin* SectionOriginOf(const Key& key) { return dynamic_cast<const SectionOrigin*>(key.origin.get()); }
SectionOrigin* SectionOriginOf(Key& key) { return dynamic_cast<SectionOrigin*>(key.origin.get()); }

void SectionOrigin::ReadHead(Key& key) {
  const LoadedFile& file = *file_;
  if (!HadSection()) {
    const auto sections = file.sections.begin();
    const auto first = std::min_element(sections + first_, sections + end_,
                                        [](const Section& a, const Section& b) { return a.begin < b.begin; });
    key.modified = SectionTime(file.text, *first);
    return;
  }
  key.modified = SectionTime(file.text, file.sections[first_]);
  for (std::size_t i = first_; i < own_end_; ++i) {
    LineReader lines(TextOf(file, file.sections[i]));
    Line line{};
    while (lines.Next(line)) {
      const std::string_view s = line.content;
      const std::size_t pos = SkipSpace(s, 0);
      if (pos == s.size() || s[pos] != '#' || s.substr(pos, 6) == "#time=") continue;
      // A CR at the end belongs to the line end: kept, it would pair with
      // the LF written after the option and be gone on the next read.
      std::string_view text = s;
      while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      options_.emplace_back(text);
    }
  }
}

void SectionOrigin::Changed() {
  for (std::size_t i = first_; i < own_end_; ++i)
    if (const FormatError* fault = FaultOf(*file_, file_->sections[i])) Refuse(*file_, *fault);
  changed_ = true;
}

// Wine marks a link with any option line that starts so.
bool SectionOrigin::IsLink() const {
  return std::any_of(options_.begin(), options_.end(), [](const std::string& option) {
    return std::string_view(option).substr(SkipSpace(option, 0), 5) == "#link";
  });
}

std::vector<Value> SectionOrigin::MakeValues() const { return ReadValues(OwnSections(), raw_values_); }

std::optional<Value> SectionOrigin::FindValue(std::string_view name) const {
  return ReadValue(OwnSections(), name);
}

std::u16string SectionOrigin::SubkeyNameOf(std::size_t section) const {
  return SectionPathName(*file_, file_->sections[section], depth_);
}

// Strides that double from `from` on, then a binary search between the
// last two: a key's sections end a section or two on, mostly, and listing
// a parent's 20,000 subkeys then costs a few names read each, not a search
// through all of them each.
std::size_t SectionOrigin::SectionAfter(std::size_t from, std::u16string_view name, bool inclusive,
                                        std::u16string* found_name) const {
  // The answer, unless it is the end, is the last section found after.
  const auto after = [&](std::size_t section) {
    std::u16string probed = SubkeyNameOf(section);
    const int order = CompareNameUnits(probed, name);
    const bool is_after = order > 0 || (!inclusive && order == 0);
    if (is_after && found_name) *found_name = std::move(probed);
    return is_after;
  };
  std::size_t low = from;  // none of [from, low) is after
  std::size_t high = from;
  for (std::size_t stride = 1; high < end_ && !after(high); stride *= 2) {
    low = high + 1;
    high = std::min(low + stride - 1, end_);
  }
  // The answer is in [low, high]: high is after, or the end.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (after(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

// A run reaches subkeys in order, up or down (the sweep its slots, the
// removal of a tree its subkeys from the last): from where the last one
// made was found, the next is a stride or two away, and the search from
// the first section of all would cost a million subkeys forty names read
// each.
std::size_t SectionOrigin::SectionOfSubkey(std::u16string_view name) const {
  const std::size_t near = std::max(near_, own_end_);
  const auto at_or_after = [&](std::size_t section) { return CompareNameUnits(SubkeyNameOf(section), name) >= 0; };
  if (near == end_ || !at_or_after(near)) return SectionAfter(near == end_ ? own_end_ : near + 1, name, false);
  std::size_t low = own_end_;  // the answer is in [low, high]
  std::size_t high = near;
  for (std::size_t stride = 1; high > own_end_; stride *= 2) {
    const std::size_t probe = high - std::min(stride, high - own_end_);
    if (!at_or_after(probe)) {
      low = probe + 1;
      break;
    }
    high = probe;
  }
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (at_or_after(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

bool SectionOrigin::NextGroup(std::size_t from, Group& group) const {
  group.first = std::max(from, own_end_);
  while (group.first < end_ && Forgotten(group.first)) ++group.first;
  if (group.first == end_) return false;
  group.first_name = SubkeyNameOf(group.first);
  group.end = SectionAfter(group.first + 1, group.first_name, true);
  return true;
}

std::string SectionOrigin::NameOf(const Group& group) const {
  // Wine names a key as the first of its sections in the file spells it.
  const auto sections = file_->sections.begin();
  const std::size_t earliest = static_cast<std::size_t>(
      std::min_element(sections + group.first, sections + group.end,
                       [](const Section& a, const Section& b) { return a.begin < b.begin; }) -
      sections);
  // Wine makes such keys, but the tree's recursive steps (the writer, the
  // destructor) would run out of stack far below; only a run that reaches
  // one refuses it.
  const std::u16string name = earliest == group.first ? group.first_name : SubkeyNameOf(earliest);
  try {
    if (depth_ + 1 > kMaxKeyDepth) Fail(0, "key nested deeper than 512 levels");
    if (name.empty()) Fail(0, "empty key name in section path");
    return UnitsToName(name, 0);
  } catch (FormatError& fault) {
    // The section's line costs a count through the file up to it: paid
    // only here, not by every key made.
    fault.line = LineNumberAt(file_->text, HeaderStart(file_->text, file_->sections[earliest]));
    Refuse(*file_, fault);
  }
}

std::shared_ptr<Key> SectionOrigin::NewSubkey(const Key& parent, const Group& group) const {
  auto key = std::make_shared<Key>();
  key->name = NameOf(group);
  key->parent = const_cast<Key*>(&parent);
  Attach(*key, file_, depth_ + 1, group.first, group.end).ReadHead(*key);
  return key;
}

bool SectionOrigin::FewSubkeys() const { return end_ - own_end_ <= kMakeAllUpTo; }

void SectionOrigin::MakeAllSubkeys(const Key& parent) const {
  std::vector<std::shared_ptr<Key>> all;
  std::size_t made = 0;
  for (Group group{}; NextGroup(group.end, group);) {
    // Those made before, and new ones, keep their place and identity.
    bool made_before = false;
    if (made < parent.subkeys.size()) {
      const std::string utf8 = korvane::Utf16ToUtf8(group.first_name);
      while (made < parent.subkeys.size() && CompareNames(parent.subkeys[made]->name, utf8) < 0)
        all.push_back(parent.subkeys[made++]);
      made_before = made < parent.subkeys.size() && CompareNames(parent.subkeys[made]->name, utf8) == 0;
    }
    all.push_back(made_before ? parent.subkeys[made++] : NewSubkey(parent, group));
  }
  all.insert(all.end(), parent.subkeys.begin() + made, parent.subkeys.end());
  parent.subkeys = std::move(all);
}

const std::shared_ptr<Key>* SectionOrigin::MakeSubkey(const Key& parent, std::string_view name) const {
  const std::u16string units = NameUnits(name);
  Group group{SectionOfSubkey(units), 0, {}};
  if (group.first == end_ || Forgotten(group.first)) return nullptr;
  group.first_name = SubkeyNameOf(group.first);
  if (CompareNameUnits(group.first_name, units) != 0) return nullptr;
  group.end = SectionAfter(group.first + 1, units, true);
  near_ = group.first;
  return InsertSubkey(parent, NewSubkey(parent, group));
}

bool SectionOrigin::NextSubkey(std::size_t& place, std::string& name) const {
  Group group{};
  if (!NextGroup(place, group)) return false;
  name = NameOf(group);
  place = group.end;
  return true;
}

bool SectionOrigin::Forget(const Key& subkey) {
  const SectionOrigin* origin = SectionOriginOf(subkey);
  if (origin && origin->file_ == file_) {
    if (forgotten_.empty()) forgotten_.resize(end_ - own_end_);
    for (std::size_t i = origin->first_; i < origin->end_; ++i) forgotten_[i - own_end_] = true;
    forgotten_count_ += origin->end_ - origin->first_;
  }
  return forgotten_count_ < end_ - own_end_;
}

}  // namespace user_reg
