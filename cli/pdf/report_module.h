// The module that draws capctl-read's report: the window's renderer, over Qt's GUI libraries,
// in a shared object of its own that capctl-read loads only when it writes a report.
#pragma once

#include <string>

#include "protocol/commissioning.h"

namespace cli {

// The module's file, beside the program in the build folder and in the package's private
// library folder once installed.
inline constexpr char kReportModuleFile[] = "capctl-read-report.so";

// The writer the module gives: the report of `data` drawn into the PDF at `path`; empty when
// done, else the message.
using ReportModuleWriter = std::string (*)(const protocol::CommissioningData& data, const std::string& path);

// The name the module exports its entry point under (declared below).
inline constexpr char kReportModuleEntry[] = "capctl_read_report_writer";

}  // namespace cli

// The module's one exported symbol: its writer for a capctl-read of `version`, or null with
// the reason in `whyNot` for another version, whose data the module would misread (the data
// crosses as the C++ type it is, which only the same build lays out alike).
extern "C" cli::ReportModuleWriter capctl_read_report_writer(const char* version, std::string* whyNot);
