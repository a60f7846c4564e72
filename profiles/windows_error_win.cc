/*
 * Builds the message from what, the code in decimal and FormatMessageW's system words, trimmed of
 * closing line ends, spaces and full stops, then raises it through RaiseRegistryError.
 */
#include "profiles/windows_error_win.h"

#include <memory>
#include <string_view>

#include "failure/failure.h"
// windows.h, as the handle owner brings it.
#include "handle/handle_win.h"
#include "text/text_win.h"

namespace korvane {

namespace {

struct LocalDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

void RaiseWindowsError(const std::string& what, int code) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  // owned frees the system's buffer on the way out, which is by raising.
  const std::unique_ptr<wchar_t, LocalDeleter> owned(raw);
  // A failed lookup returns zero length, leaving only "(error <code>)".
  std::wstring_view words(raw, raw ? length : 0);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' ||
                            words.back() == L'.'))
    words.remove_suffix(1);
  std::string message = what;
  message += " (error ";
  // The number shows as the signed int given, though the lookup took it as a DWORD.
  message += std::to_string(code);
  if (!words.empty()) {
    message += ": ";
    message += LossyUtf8(words);
  }
  message += ')';
  RaiseRegistryError(message);
}

}  // namespace korvane
