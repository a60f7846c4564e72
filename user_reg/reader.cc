#include "user_reg/reader.h"

#include <memory>

#include "user_reg/header.h"
#include "user_reg/key_spelling.h"
#include "user_reg/origin.h"
#include "user_reg/sections.h"
#include "user_reg/value.h"

namespace user_reg {

using hive::Hive;

namespace {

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
// would cost many times the file's size. A line Wine would warn about and
// skip is noted in its section, which the run refuses only once it has to
// read it; before the first section, Wine skips all but #arch.
class Parser {
 public:
  explicit Parser(LoadedFile& file) : text_(file.text), file_(file), lines_(text_) {}

  void Run() {
    file_.sections.reserve(CountSectionLines(text_));
    Line line{};
    if (!lines_.Next(line) || line.content != kUserRegHeader)
      Fail(1, "first line is not \"WINE REGISTRY Version 2\"");
    std::size_t blank_begin = std::string::npos;
    while (lines_.Next(line)) {
      const std::size_t pos = SkipSpace(line.content, 0);
      if (pos == line.content.size()) {
        if (blank_begin == std::string::npos) blank_begin = line.begin;
        continue;
      }
      const char c = line.content[pos];
      if (c == '[' && ReadSectionHeader(line.content.substr(pos))) {
        // The blank lines before a header go with its section, as Wine
        // writes one before each section.
        const std::size_t begin = blank_begin != std::string::npos ? blank_begin : line.begin;
        CloseSection(begin);
        file_.sections.push_back(Section{begin, begin});
        in_section_ = true;
        blank_begin = std::string::npos;
        continue;
      }
      blank_begin = std::string::npos;
      if (c == ';') continue;
      if (!in_section_) {
        if (c == '#') GlobalOption(line, pos);
        continue;
      }
      if (c == '@' || c == '"') {
        try {
          ValueReader(text_, lines_, line).Read(pos);
        } catch (const FormatError& error) {
          Note(error);
        }
      } else if (c == '[') {
        // Wine makes no key of it, and skips the lines up to the next one.
        Note(FormatFault(line.number, "section line without closing ]"));
      } else if (c != '#') {
        Note(FormatFault(line.number, "unrecognized line"));
      }
    }
    CloseSection(text_.size());
  }

 private:
  void CloseSection(std::size_t end) {
    if (!in_section_) {
      file_.preamble = std::string(text_.substr(0, end));
      return;
    }
    file_.sections.back().end = end;
  }

  // Sections come in the file's order: the table stays in it too.
  void Note(FormatError error) {
    const std::size_t begin = file_.sections.back().begin;
    if (file_.faults.empty() || file_.faults.back().first != begin) file_.faults.emplace_back(begin, std::move(error));
  }

  // Wine stops loading at an architecture it does not know.
  void GlobalOption(const Line& line, std::size_t pos) {
    const std::string_view option = line.content.substr(pos);
    constexpr std::string_view kArch = "#arch=";
    if (option.substr(0, kArch.size()) != kArch) return;
    const std::string_view arch = option.substr(kArch.size());
    if (arch != "win32" && arch != "win64") Fail(line.number, "unknown #arch");
  }

  std::string_view text_;
  LoadedFile& file_;
  LineReader lines_;
  bool in_section_ = false;
};

}  // namespace

void ParseUserReg(std::string text, Hive& out, std::function<void(const FormatError&)> refuse) {
  auto file = std::make_shared<LoadedFile>();
  file->text = std::move(text);
  file->refuse = std::move(refuse);
  Parser(*file).Run();
  OrderSections(*file);
  SpellKeysAsWine(*file);
  SectionOrigin::MakeRoot(std::move(file), out);
}

}  // namespace user_reg
