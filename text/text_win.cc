/*
 * Converts between the tool's UTF-8 text and Windows UTF-16 and ANSI text through the system's
 * MultiByteToWideChar and WideCharToMultiByte. Narrow does every UTF-16-to-bytes step, and the
 * public functions pick its code page and flags. AnsiText and AnsiBytes read the code page with
 * GetACP on each call and convert the same way.
 */
#include "text/text_win.h"

#include <windows.h>

namespace korvane {

namespace {

// Calls the system twice: first with no buffer to learn the byte count, then to fill a string of
// exactly that size. A failed conversion gives an empty string.
std::string Narrow(UINT code_page, DWORD flags, std::wstring_view wide, BOOL* used_default) {
  if (wide.empty()) return std::string();
  const int units = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(code_page, flags, wide.data(), units, nullptr, 0, nullptr, used_default);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), units, out.data(), size, nullptr,
                      used_default);
  return out;
}

// UTF-8 and UTF-7 code pages take no best-fit flag and report no default
// character: they hold every character.
bool IsUnicodeCodePage(UINT code_page) { return code_page == CP_UTF8 || code_page == CP_UTF7; }

}  // namespace

std::size_t CharacterUnits(const wchar_t* wide) {
  return IS_HIGH_SURROGATE(wide[0]) && IS_LOW_SURROGATE(wide[1]) ? 2 : 1;
}

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int bytes = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, out.data(), size);
  return out;
}

std::optional<std::string> StrictUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  // WC_ERR_INVALID_CHARS makes a lone surrogate fail the conversion, and empty input was handled
  // above, so an empty result here can only mean that failure.
  std::string out = Narrow(CP_UTF8, WC_ERR_INVALID_CHARS, wide, nullptr);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string LossyUtf8(std::wstring_view wide) { return Narrow(CP_UTF8, 0, wide, nullptr); }

std::string AnsiText(std::string_view utf8) {
  const UINT code_page = GetACP();
  if (IsUnicodeCodePage(code_page)) return Narrow(code_page, 0, Widen(utf8), nullptr);
  // No ANSI code page holds a character beyond the BMP: one '?' for it, not
  // one for each of its surrogates.
  std::wstring wide;
  const std::wstring given = Widen(utf8);
  // Steps by whole characters, so a pair such as D83D DE00 adds a single '?' and advances by two.
  for (std::size_t i = 0; i < given.size(); i += CharacterUnits(given.c_str() + i))
    wide += CharacterUnits(given.c_str() + i) == 2 ? L'?' : given[i];
  return Narrow(code_page, WC_NO_BEST_FIT_CHARS, wide, nullptr);
}

std::size_t AnsiBytes(const wchar_t* wide, std::size_t units) {
  const UINT code_page = GetACP();
  if (IsUnicodeCodePage(code_page))
    return Narrow(code_page, 0, std::wstring_view(wide, units), nullptr).size();
  BOOL used_default = FALSE;
  const std::size_t bytes =
      Narrow(code_page, WC_NO_BEST_FIT_CHARS, std::wstring_view(wide, units), &used_default).size();
  return used_default || bytes == 0 ? 1 : bytes;
}

std::size_t CodePageCut(unsigned code_page, std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = 0;
  for (;;) {
    // With limit 2 and text "a", a double-byte character, "b": end reaches 1, the two-byte
    // character would pass 2, so 1 is returned.
    const std::size_t bytes = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(text[end])) ? 2 : 1;
    if (end + bytes > limit) return end;
    end += bytes;
  }
}

}  // namespace korvane
