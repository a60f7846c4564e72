#include "user_reg/writer.h"

#include <cstdio>

#include "hive/name_order.h"
#include "user_reg/key_values.h"
#include "user_reg/origin.h"
#include "user_reg/text.h"
#include "user_reg/value.h"

namespace user_reg {

using hive::HasSubkeys;
using hive::Hive;
using hive::Key;
using hive::kMadeHere;
using hive::kTicksPerSecond;
using hive::kUnixEpochTicks;
using hive::NameUnits;
using hive::Value;

namespace {

void AppendPath(const Key& key, std::string& out) {
  if (key.parent && key.parent->parent) {
    AppendPath(*key.parent, out);
    out += "\\\\";
  }
  AppendEscaped(NameUnits(key.name), '[', ']', out);
}

bool HasOption(const Key& key, std::string_view prefix) {
  const SectionOrigin* origin = SectionOriginOf(key);
  if (!origin) return false;
  for (const std::string& option : origin->Options()) {
    const std::string_view s(option);
    if (s.substr(SkipSpace(s, 0), prefix.size()) == prefix) return true;
  }
  return false;
}

// Wine writes a section for a key with values, without subkeys, with a
// class, or that is a link; other keys appear only in their subkeys' paths.
// The root always exists, so an empty one needs no section to stand for it.
bool NeedsSection(const Key& key, bool has_values) {
  return has_values || (!HasSubkeys(key) && key.parent) || HasOption(key, "#class=") || HasOption(key, "#link");
}

// Hands the written text on in pieces of about a megabyte: the file is
// never held twice in memory.
class Output {
 public:
  explicit Output(const std::function<bool(std::string_view)>& write) : write_(write) {
    text_.reserve(kPiece + kPiece / 4);
  }

  std::string& Text() { return text_; }
  bool Ok() const { return ok_; }

  // After each section: passes the text on once a piece is full.
  void Pass(bool all = false) {
    if (text_.empty() || (!all && text_.size() < kPiece)) return;
    last_ = text_.back();
    ok_ = ok_ && write_(text_);
    text_.clear();
  }

  // A file's last line may lack its line end; what follows starts a new line.
  void StartLine() {
    const char last = text_.empty() ? last_ : text_.back();
    if (last != '\n') text_ += '\n';
  }

  // Loaded sections, byte for byte; runs that lie together in the file are
  // passed on in one piece.
  void Sections(const LoadedFile& file, std::size_t first, std::size_t end) {
    while (first < end) {
      if (const std::string* header = HeaderOf(file, file.sections[first])) {
        Respelled(file, file.sections[first], *header);
        ++first;
        continue;
      }
      std::size_t last = first;
      while (last + 1 < end && file.sections[last + 1].begin == file.sections[last].end &&
             !HeaderOf(file, file.sections[last + 1]))
        ++last;
      StartLine();
      const Section run{file.sections[first].begin, file.sections[last].end};
      if (run.end - run.begin < kPiece) {
        text_ += TextOf(file, run);
      } else {
        Pass(true);
        last_ = file.text[run.end - 1];
        ok_ = ok_ && write_(TextOf(file, run));
      }
      Pass();
      first = last + 1;
    }
  }

 private:
  // A section as read but for its header line.
  void Respelled(const LoadedFile& file, const Section& section, const std::string& header_line) {
    StartLine();
    const std::size_t header = HeaderStart(file.text, section);
    const std::size_t line_end = header + LineFrom(file.text, header).content.size();
    text_ += std::string_view(file.text).substr(section.begin, header - section.begin);
    text_ += header_line;
    text_ += std::string_view(file.text).substr(line_end, section.end - line_end);
    Pass();
  }

  static constexpr std::size_t kPiece = 1 << 20;
  const std::function<bool(std::string_view)>& write_;
  std::string text_;
  char last_ = '\n';
  bool ok_ = true;
};

// `unmade_values` are the lines of the values of a key that has not made
// them (see OrderValueLines). The text is passed on as it grows: a key's
// values can be most of the file.
void AppendSection(const Key& key, const std::vector<std::size_t>& unmade_values, Output& output) {
  std::string& out = output.Text();
  out += "\n[";
  if (key.parent) AppendPath(key, out);
  // Subtracted unsigned: the signed result wherever that is defined, and no
  // overflow for a time read from a file past 2^63.
  const auto since_1970 = static_cast<std::int64_t>(key.modified - static_cast<std::uint64_t>(kUnixEpochTicks));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "] %u\n#time=%x%08x\n", static_cast<unsigned>(since_1970 / kTicksPerSecond),
                static_cast<unsigned>(key.modified >> 32), static_cast<unsigned>(key.modified & 0xFFFFFFFFu));
  out += buffer;
  const SectionOrigin* origin = SectionOriginOf(key);
  if (origin)
    for (const std::string& option : origin->Options()) out += option + '\n';
  const auto append_lines = [&out](std::string_view lines) {
    out += lines;
    if (out.back() != '\n') out += '\n';
  };
  for (const std::size_t begin : unmade_values) {
    append_lines(ValueLinesAt(origin->OwnSections(), begin));
    output.Pass();
  }
  for (const Value& value : key.values) {
    if (value.from_origin == kMadeHere) AppendValue(value, out);
    else append_lines(origin->RawValue(value.from_origin));
    output.Pass();
  }
}

// An origin's sections [first, end) but those of its deleted subkeys.
void RemainingSections(const SectionOrigin& origin, std::size_t first, std::size_t end, Output& out) {
  while (first < end) {
    std::size_t stop = first;
    while (stop < end && !origin.Forgotten(stop)) ++stop;
    out.Sections(origin.File(), first, stop);
    while (stop < end && origin.Forgotten(stop)) ++stop;
    first = stop;
  }
}

void AppendKey(const Key& key, Output& out) {
  if (key.deleted) return;
  const SectionOrigin* origin = SectionOriginOf(key);
  if (origin && origin->Kept()) {
    out.Sections(origin->File(), origin->FirstSection(), origin->OwnEnd());
  } else {
    const std::vector<std::size_t> unmade_values =
        key.values_pending ? OrderValueLines(origin->OwnSections()) : std::vector<std::size_t>();
    if (NeedsSection(key, !unmade_values.empty() || !key.values.empty())) {
      out.StartLine();
      AppendSection(key, unmade_values, out);
      out.Pass();
    }
  }
  // Subkeys still only in the file go out as their sections, between the
  // ones made so far.
  std::size_t next = origin ? origin->OwnEnd() : 0;
  for (const auto& sub : key.subkeys) {
    if (key.subkeys_pending) {
      const SectionOrigin* from = SectionOriginOf(*sub);
      const bool from_file =
          from && &from->File() == &origin->File() && from->EndSection() > from->FirstSection();
      const std::size_t at =
          from_file ? from->FirstSection() : origin->SectionAfter(next, NameUnits(sub->name), false);
      RemainingSections(*origin, next, at, out);
      next = from_file ? from->EndSection() : at;
    }
    AppendKey(*sub, out);
  }
  if (key.subkeys_pending) RemainingSections(*origin, next, origin->EndSection(), out);
}

}  // namespace

bool WriteUserReg(const Hive& tree, const std::function<bool(std::string_view)>& write) {
  Output out(write);
  const SectionOrigin* origin = tree.root ? SectionOriginOf(*tree.root) : nullptr;
  const bool has_preamble = origin && !origin->File().preamble.empty();
  out.Text() = has_preamble ? origin->File().preamble : std::string(kUserRegHeader) + "\n";
  if (tree.root) AppendKey(*tree.root, out);
  out.Pass(true);
  return out.Ok();
}

std::string SerializeUserReg(const Hive& tree) {
  std::string text;
  WriteUserReg(tree, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace user_reg
