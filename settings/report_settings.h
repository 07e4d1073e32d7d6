// Where default.ini remembers the commissioning report's site and operator.
#pragma once

namespace settings {

inline constexpr const char* kReportSection = "REPORT";
inline constexpr const char* kReportSiteKey = "SITE";
inline constexpr const char* kReportOperatorKey = "OPERATOR";

}  // namespace settings
