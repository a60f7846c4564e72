/*
 * Turns ANSI code page bytes into UTF-16: one MultiByteToWideChar call sizes the result, a second
 * fills it.
 */
#include "ansi_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace korvane {

std::wstring FromAnsiCodePage(std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  // A failed conversion gives empty text, as empty input does.
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), units);
  return wide;
}

}  // namespace korvane
