// The tool keeps its texts as UTF-8 on every platform; on Windows they cross
// into UTF-16 at the edges (command line, registry) and into the ANSI code
// page only for the failure report, whose bytes installers read.
#ifndef KORVANE_TEXT_TEXT_WIN_H_
#define KORVANE_TEXT_TEXT_WIN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The units of the character at `wide`: two for a surrogate pair, else one.
std::size_t CharacterUnits(const wchar_t* wide);
// `utf8` must be well-formed, as every text of the tool is.
std::wstring Widen(std::string_view utf8);
// Null when `wide` holds a unit that is no character (a lone surrogate).
std::optional<std::string> StrictUtf8(std::wstring_view wide);
// A lone surrogate becomes U+FFFD: for names that are only read, never used
// to reach their key again.
std::string LossyUtf8(std::wstring_view wide);
// In the ANSI code page; a character it cannot hold becomes '?', never a
// look-alike, so that a report never shows a digit or letter not given.
std::string AnsiText(std::string_view utf8);
// The bytes that `units` units of text from `wide` on take in the ANSI code
// page; at least one, so that a character the code page lacks counts as the
// '?' that stands for it.
std::size_t AnsiBytes(const wchar_t* wide, std::size_t units);
// Where text in `code_page`, a code page of one or two bytes a character,
// may be cut: the length of its longest start of at most `limit` bytes that
// ends between two characters. A double-byte character's second byte may
// look like a first one, so the characters are counted from the start.
std::size_t CodePageCut(unsigned code_page, std::string_view text, std::size_t limit);

}  // namespace korvane

#endif  // KORVANE_TEXT_TEXT_WIN_H_
