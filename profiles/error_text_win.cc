/*
 * Asks FormatMessageW for the system's words for the code, in a buffer it allocates and
 * LocalDeleter frees, trims their end, and appends them in UTF-8 to "error <code>".
 */
#include "profiles/error_text_win.h"

#include <memory>
#include <string_view>

// windows.h, as the handle owner brings it.
#include "handle/handle_win.h"
#include "text/text_win.h"

namespace korvane {

namespace {

struct LocalDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

std::string ErrorText(unsigned long code) {
  const std::string number = "error " + std::to_string(code);
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalDeleter> owned(raw);
  // A failed lookup returns zero length, so only the number is left.
  std::wstring_view words(raw, raw ? length : 0);
  // "...the file.\r\n" loses its full stop, CR and LF.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' ||
                            words.back() == L'.'))
    words.remove_suffix(1);
  return words.empty() ? number : number + ": " + LossyUtf8(words);
}

}  // namespace korvane
