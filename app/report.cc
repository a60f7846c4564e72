#include "app/report.h"

#include <cstdio>

namespace korvane {

std::string FormatReport(const std::string& class_name, const std::string& module,
                         std::uint32_t place, const std::string& message) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(place));
  const bool add_stop = !message.empty() && message.back() != '.';
  std::string report = "Exception " + class_name + " in module " + module + " at " + hex +
                       ".\n" + message + (add_stop ? "." : "");
  if (report.size() > kMaxReportChars) report.resize(kMaxReportChars);
  return report + "\r\n";
}

}  // namespace korvane
