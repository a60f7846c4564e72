/*
 * Checks a whole user.reg text line by line and records where each section starts and ends,
 * without making any keys. ParseUserReg moves the text into a shared LoadedFile and runs Parser
 * over it. It then puts the sections in the tree's order, refuses keys spelled two ways, and hands
 * the file to SectionOrigin to make the root. Parser's one flag, whether a section has opened,
 * decides whether text so far is preamble and whether # lines are key or global options.
 */
#include "registry/posix/user_reg_reader.h"

#include <algorithm>
#include <memory>

#include "registry/posix/user_reg_origin.h"
#include "registry/posix/user_reg_sections.h"
#include "registry/posix/user_reg_value.h"

namespace hive {

namespace {

// Windows keeps a registry tree to 512 levels; far deeper keys would run the
// recursive writer and the tree's destructor out of stack.
constexpr std::ptrdiff_t kMaxKeyDepth = 512;

// Counts lines whose first non-space character is '[', only to reserve room; for "  [a]\n;x\n[b]"
// it gives 2.
std::size_t CountSectionLines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] != '\n' && IsSpace(text[at])) ++at;
    if (at < text.size() && text[at] == '[') ++count;
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  return count;
}

// Checks a whole file and lists its sections. Keys are not made here:
// most keys of a big file are never reached by a run, and a tree of them
// would cost many times the file's size.
class Parser {
 public:
  explicit Parser(LoadedFile& file) : text_(file.text), file_(file), lines_(text_) {}

  void Run() {
    file_.sections.reserve(CountSectionLines(text_));
    Line line{};
    // The header must be the very first line; nothing, not even a blank line, may come before it.
    if (!lines_.Next(line) || line.content != kUserRegHeader)
      Fail(1, "first line is not \"WINE REGISTRY Version 2\"");
    std::size_t blank_begin = std::string::npos;
    while (lines_.Next(line)) {
      const std::size_t pos = SkipSpace(line.content, 0);
      if (pos == line.content.size()) {
        // Only the first blank line of a run is kept, so a header's section starts at the top of
        // the whole run.
        if (blank_begin == std::string::npos) blank_begin = line.begin;
        continue;
      }
      const char c = line.content[pos];
      if (c == '[') {
        // The blank lines before a header go with its section, as Wine
        // writes one before each section.
        const std::size_t begin = blank_begin != std::string::npos ? blank_begin : line.begin;
        CloseSection(begin);
        OpenSection(line, pos, begin);
        blank_begin = std::string::npos;
        continue;
      }
      // Blank lines before a comment, option or value stay with the section they follow.
      blank_begin = std::string::npos;
      if (c == ';') continue;
      if (c == '#') {
        if (in_section_) KeyOption(line, pos);
        else GlobalOption(line, pos);
      } else if (c == '@' || c == '"') {
        if (!in_section_) Fail(line.number, "value before the first section");
        ValueReader(text_, lines_, line).Read(pos);
      } else {
        Fail(line.number, "unrecognized line");
      }
    }
    // With no section at all, the whole text becomes the preamble.
    CloseSection(text_.size());
  }

 private:
  void CloseSection(std::size_t end) {
    if (!in_section_) {
      file_.preamble = std::string(text_.substr(0, end));
      return;
    }
    // Each section ends where the next begins, so the sections and the preamble cover the text
    // with no gaps.
    file_.sections.back().end = end;
  }

  void OpenSection(const Line& line, std::size_t pos, std::size_t begin) {
    const std::string_view s = line.content;
    ++pos;
    const std::u16string path = ReadText(s, pos, ']', line.number, "section line without closing ]");
    pos = SkipSpace(s, pos);
    if (pos < s.size()) {
      std::uint64_t seconds = 0;
      std::size_t digits = 0;
      // The optional number after ']' must have 1 to 10 digits and fit in 32 bits; "4294967296"
      // has 10 digits but still fails.
      for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits)
        seconds = seconds * 10 + static_cast<std::uint64_t>(s[pos] - '0');
      if (digits == 0 || digits > 10 || seconds > 0xFFFFFFFFu || !OnlySpaceFrom(s, pos))
        Fail(line.number, "broken section line");
    }
    // Backslashes plus one gives the number of names, so "a\b" counts as 2.
    if (std::count(path.begin(), path.end(), u'\\') + 1 > kMaxKeyDepth)
      Fail(line.number, "key nested deeper than 512 levels");
    for (const std::u16string& name : SplitSectionPath(path)) {
      if (name.empty()) Fail(line.number, "empty key name in section path");
      UnitsToName(name, line.number);
    }
    // The end is a placeholder until CloseSection sets it.
    file_.sections.push_back(Section{begin, begin});
    in_section_ = true;
  }

  void GlobalOption(const Line& line, std::size_t pos) {
    const std::string_view option = line.content.substr(pos);
    constexpr std::string_view kArch = "#arch=";
    // Global options other than #arch pass without checks.
    if (option.substr(0, kArch.size()) != kArch) return;
    const std::string_view arch = option.substr(kArch.size());
    if (arch != "win32" && arch != "win64") Fail(line.number, "unknown #arch");
  }

  void KeyOption(const Line& line, std::size_t pos) {
    const std::string_view s = line.content;
    const std::string_view option = s.substr(pos);
    if (option.substr(0, 6) == "#time=") {
      std::size_t at = pos + 6;
      // The #time value, up to 16 hex digits, is only checked here and not kept.
      const auto time = ReadHex(s, at, 16);
      if (!time || !OnlySpaceFrom(s, at)) Fail(line.number, "bad #time option");
      return;
    }
    if (option.substr(0, 7) == "#class=") {
      std::size_t at = pos + 7;
      if (at == s.size() || s[at] != '"') Fail(line.number, "bad #class option");
      ++at;
      ReadText(s, at, '"', line.number, "unterminated #class");
      if (!OnlySpaceFrom(s, at)) Fail(line.number, "bad #class option");
    }
  }

  std::string_view text_;
  LoadedFile& file_;
  LineReader lines_;
  bool in_section_ = false;
};

}  // namespace

void ParseUserReg(std::string text, Hive& out) {
  auto file = std::make_shared<LoadedFile>();
  file->text = std::move(text);
  Parser(*file).Run();
  // Ordering must come first: RefuseKeysSpelledTwoWays compares only neighbouring sections.
  OrderSections(*file);
  RefuseKeysSpelledTwoWays(*file);
  SectionOrigin::MakeRoot(std::move(file), out);
}

}  // namespace hive
