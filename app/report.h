// The failure report that installers read: two lines, fixed form.
#ifndef KORVANE_APP_REPORT_H_
#define KORVANE_APP_REPORT_H_

#include <cstdint>
#include <string>

namespace korvane {

constexpr std::size_t kMaxReportChars = 1023;

// "Exception <class> in module <module> at <place>.\n<message>[.]\r\n":
// the place as eight upper-case hex digits; a full stop added unless the
// message is empty or ends in one; all before the final CR LF cut to 1023.
std::string FormatReport(const std::string& class_name, const std::string& module,
                         std::uint32_t place, const std::string& message);

}  // namespace korvane

#endif  // KORVANE_APP_REPORT_H_
