// capctl-read from its arguments to its exit status.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/commissioning.h"

namespace cli {

// Runs capctl-read: the readings, watch or scrape server, or a write, with output on `out`
// and messages on `err`; returns the exit status the manual lists.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Writes the report's PDF; empty when done, else the message. The program entry installs the
// window's renderer where capctl-read is built with it; without one, report says so.
using ReportWriter = std::function<std::string(const protocol::CommissioningData& data, const std::string& path)>;
void setReportWriter(ReportWriter writer);

// Exit status of a one-shot run that Ctrl+C ended before every address was done.
inline constexpr int kInterrupted = 130;

}  // namespace cli
