// capctl-read from its arguments to its exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Runs capctl-read: the readings, watch or scrape server, or a write, with output on `out`
// and messages on `err`; returns the exit status the manual lists.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Exit status of a one-shot run that Ctrl+C ended before every address was done.
inline constexpr int kInterrupted = 130;

}  // namespace cli
