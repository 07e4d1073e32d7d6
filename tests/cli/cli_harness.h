// Running capctl-read against the simulator: the child process, its output, the frozen values.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "tests/sim/sim_harness.h"

namespace clitest {

using namespace simtest;

// capctl-read run to its end with stdout and stderr apart.
struct ReadRun {
  bool exited = false;
  int status = -1;
  std::string out, err;
};
ReadRun runRead(const TempDir& dir, const std::vector<std::string>& args,
                std::chrono::milliseconds deadline = kDeadline);
// The same of another program: a copy of capctl-read, or a shell that starts one.
ReadRun runProgram(const std::string& program, const TempDir& dir, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline = kDeadline);

// The same with --port on the simulator's link first.
ReadRun runReadOn(const Simulator& sim, const TempDir& dir, std::vector<std::string> args);

// The request lines ("RX ...") of the simulator's log, as frame texts without their notes.
std::vector<std::string> loggedRequests(const std::filesystem::path& log);

// A request as the simulator logs it: the frame text with its CRC.
std::string frameWithCrc(const std::string& frameText);

std::vector<std::string> splitLines(const std::string& text);

// The nine readings of `capctl-sim --frozen` as `measure` prints them in text, after its heading.
extern const std::vector<std::string> kFrozenMeasure;
// A run that exited 0, said nothing on stderr and printed exactly those readings.
void expectFrozenMeasure(const ReadRun& r);

// ISO-8601 with the offset, to the second, as the output formats write it.
inline const std::string kTimePattern = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)";

}  // namespace clitest
