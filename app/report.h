// The failure report that installers read: two lines, fixed form.
#ifndef KORVANE_APP_REPORT_H_
#define KORVANE_APP_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

constexpr std::size_t kMaxReportChars = 1023;

// Where a text may be cut: the length of its longest start of at most
// `limit` bytes that ends between two characters.
using CharacterCut = std::size_t (*)(std::string_view text, std::size_t limit);

// The cut for UTF-8 text. A byte that no sequence explains counts as a
// character of its own.
std::size_t Utf8Cut(std::string_view text, std::size_t limit);

// "Exception <class> in module <module> at <place>.\n<message>[.]\r\n":
// the place as eight upper-case hex digits; a full stop added unless the
// message is empty or ends in one; all before the final CR LF cut to 1023
// bytes by `cut`, which knows the text's characters.
std::string FormatReport(const std::string& class_name, const std::string& module,
                         std::uint32_t place, const std::string& message,
                         CharacterCut cut = &Utf8Cut);

}  // namespace korvane

#endif  // KORVANE_APP_REPORT_H_
