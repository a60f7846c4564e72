#include "app/report.h"

#include <algorithm>

namespace korvane {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the sequence that `lead` begins; one for a byte that begins
// none.
std::size_t SequenceBytes(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Eight upper-case hex digits, made by hand: a printf would bring the C
// run-time's whole formatter into each Windows program.
std::string HexPlace(std::uint32_t place) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(8, '0');
  for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit, place >>= 4)
    *digit = kDigits[place & 0xF];
  return hex;
}

}  // namespace

std::size_t Utf8Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  if (!IsContinuation(static_cast<unsigned char>(text[limit]))) return limit;
  // The sequence the cut falls in begins at most three bytes before it.
  for (std::size_t start = limit; start > 0 && limit - start < 3;) {
    const auto byte = static_cast<unsigned char>(text[--start]);
    if (!IsContinuation(byte)) return start + SequenceBytes(byte) > limit ? start : limit;
  }
  return limit;
}

std::string FormatReport(const std::string& class_name, const std::string& module,
                         std::uint32_t place, const std::string& message, CharacterCut cut) {
  const bool add_stop = !message.empty() && message.back() != '.';
  std::string report = "Exception " + class_name + " in module " + module + " at " + HexPlace(place) +
                       ".\n" + message + (add_stop ? "." : "");
  if (report.size() > kMaxReportChars) report.resize(std::min(cut(report, kMaxReportChars), kMaxReportChars));
  return report + "\r\n";
}

}  // namespace korvane
