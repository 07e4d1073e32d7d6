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

// Writes the report's PDF; empty when done, else the message.
using ReportWriter = std::function<std::string(const protocol::CommissioningData& data, const std::string& path)>;
// Gives the writer when a report is asked for, before anything is read (the window's renderer
// is a module loaded then), or none with the reason in `whyNot`. The program entry installs one
// where capctl-read is built with the window; without one, report says it cannot draw.
using ReportWriterLoader = std::function<ReportWriter(std::string& whyNot)>;
void setReportWriterLoader(ReportWriterLoader loader);

// Exit status of a one-shot run that Ctrl+C ended before every address was done.
inline constexpr int kInterrupted = 130;

}  // namespace cli
