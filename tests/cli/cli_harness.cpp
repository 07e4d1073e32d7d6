// The capctl-read test harness.
#include "tests/cli/cli_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "tests/support/fixtures.h"

namespace clitest {

// Runs a program until it exits or a deadline passes, and keeps its exit status and its two output
// streams for the test to judge. runReadOn adds the simulator's port and goes through runRead to
// runProgram, which does the work. loggedRequests and frameWithCrc both yield plain frame texts,
// so a test can compare the requests that reached the simulator with those it expected.
ReadRun runRead(const TempDir& dir, const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  return runProgram(testsupport::binaryPath("capctl-read"), dir, args, deadline);
}

ReadRun runProgram(const std::string& program, const TempDir& dir, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline) {
  ChildProcess p(program, args, dir.path());
  ReadRun run;
  // Without an exit by the deadline the defaults stay, exited false and status -1, and the output
  // is collected all the same.
  if (const auto status = p.waitExit(deadline)) {
    run.exited = status->exited;
    run.status = status->code;
  }
  run.out = p.standardOutput();
  run.err = p.standardError();
  return run;
}

ReadRun runReadOn(const Simulator& sim, const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--port", sim.link().string()});
  return runRead(dir, args);
}

std::vector<std::string> loggedRequests(const std::filesystem::path& log) {
  std::vector<std::string> requests;
  for (const std::string& line : readLines(log)) {
    const std::size_t at = line.find(" RX ");
    if (at == std::string::npos) continue;
    // Skips the four characters of " RX ", so "... RX 01 03 (no reply: dropped)" comes out as "01
    // 03" once the note is cut.
    std::string frame = line.substr(at + 4);
    if (const std::size_t note = frame.find(" ("); note != std::string::npos) frame.erase(note);
    requests.push_back(frame);
  }
  return requests;
}

std::string frameWithCrc(const std::string& frameText) {
  return commlink::FormatFrameText(commlink::rtu::withCrc(commlink::ParseFrameText(frameText)));
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A closing newline adds no empty last line, while blank lines in between are kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::vector<std::string> kFrozenMeasure = {
    "  voltage UA         230.4 V", "  voltage UB         229.8 V", "  voltage UC         231.1 V",
    "  current IA         107.3 A", "  current IB         116.9 A", "  current IC         101.9 A",
    "  power factor A     0.971",   "  power factor B     0.949",   "  power factor C     0.985",
};

void expectFrozenMeasure(const ReadRun& r) {
  EXPECT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = splitLines(r.out);
  // The one extra line is the heading, skipped below. A failed ASSERT returns from here, before
  // the iterators could run past the end, but the calling test goes on.
  ASSERT_GE(lines.size(), kFrozenMeasure.size() + 1) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + kFrozenMeasure.size()), kFrozenMeasure);
}

}  // namespace clitest
