// --watch: repeated readings, failures that do not end it, a lost port that comes back, and
// Ctrl+C after the reading in progress.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;

// It starts with a comma because the time pattern goes directly before it. The 8 is the number of
// steps listed in the last column. kCsvReading is built from this string, so the string must be
// defined first.
const std::string kMeasureValues = ",1,230.4,229.8,231.1,107.3,116.9,101.9,0.971,0.949,0.985,8,1 2 3 8 9 16 17 21";
const std::regex kCsvReading(kTimePattern + kMeasureValues);

std::size_t countMatching(const std::vector<std::string>& lines, const std::regex& pattern) {
  // regex_match has to cover the whole line, so a line that has only partly arrived is not
  // counted.
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, pattern); }));
}

class Watch : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Simulator> sim;
  // Members are destroyed in reverse order, so the reader goes before the simulator it talks to,
  // and the folder goes last.
  std::unique_ptr<ChildProcess> reader;

  void startSimulator(std::vector<std::string> flags) {
    // Frozen values let one fixed pattern stand for every reading in these tests.
    flags.insert(flags.begin(), "--frozen");
    sim = std::make_unique<Simulator>(dir, flags);
    ASSERT_TRUE(sim->ready()) << sim->process().standardError();
  }
  void startReader(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", sim->link().string()});
    reader = std::make_unique<ChildProcess>(testsupport::binaryPath("capctl-read"), args, dir.path());
    ASSERT_TRUE(reader->started());
  }
  bool waitForOutput(const std::regex& pattern, std::size_t count, bool onStderr = false) {
    return testsupport::waitUntil([&] {
      // Each poll splits the output again from its beginning, so count is a total since the reader
      // started, not since this call.
      return countMatching(splitLines(onStderr ? reader->standardError() : reader->standardOutput()), pattern) >= count;
    }, kDeadline);
  }
  // Ctrl+C, and the exit status it leads to.
  int interrupt() {
    reader->signal(SIGINT);
    const auto status = reader->waitExit(kDeadline);
    EXPECT_TRUE(status && status->exited) << "ends by itself on SIGINT";
    // Without an exit before the deadline the result is -1, so the caller's check for 0 fails too.
    return status ? status->code : -1;
  }
};

TEST_F(Watch, CsvRepeatsUntilCtrlCAndEndsCleanly) {
  startSimulator({});
  startReader({"--watch", "0.05", "--format", "csv", "measure"});
  ASSERT_TRUE(waitForOutput(kCsvReading, 4));
  EXPECT_EQ(interrupt(), 0);
  const auto lines = splitLines(reader->standardOutput());
  // Four readings were awaited, and the header makes five lines; more may have come before the
  // signal took effect.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "time,address,UA,UB,UC,IA,IB,IC,PFA,PFB,PFC,steps_in,steps");
  EXPECT_EQ(countMatching(lines, kCsvReading), lines.size() - 1) << "every line after the header is a whole reading";
  EXPECT_EQ(reader->standardError(), "");
}

TEST_F(Watch, CtrlCLetsTheReadingInProgressFinish) {
  startSimulator({"--delay", "300"});
  // With an interval of 0 there is no pause between readings for the signal to fall into.
  startReader({"--watch", "0", "--format", "csv", "measure"});
  // The second request has left and its reply is 300 ms away.
  ASSERT_TRUE(waitForLineCount(sim->log(), " RX ", 2));
  EXPECT_EQ(interrupt(), 0);
  const auto lines = splitLines(reader->standardOutput());
  // The first reading was complete and the second was waiting for its reply, so exactly two lines
  // show that the second was neither cut off nor followed by a third.
  EXPECT_EQ(countMatching(lines, kCsvReading), 2u) << reader->standardOutput();
  EXPECT_EQ(loggedRequests(sim->log()).size(), 2u) << "no request after Ctrl+C";
}

TEST_F(Watch, AFailedReadingPrintsItsLineOnStderrAndTheWatchGoesOn) {
  startSimulator({"--drop", "2"});
  startReader({"--watch", "0.02", "--timeout", "100", "--format", "csv", "measure"});
  // The 100 in the message is the --timeout passed above; the two must change together.
  const std::regex failure("capctl-read: " + kTimePattern + " address 1, measure: no reply within 100 ms");
  ASSERT_TRUE(waitForOutput(failure, 2, true)) << reader->standardError();
  ASSERT_TRUE(waitForOutput(kCsvReading, 3));
  EXPECT_EQ(interrupt(), 0);
  const auto errors = splitLines(reader->standardError());
  // Equal counts mean that stderr holds nothing but these failure lines.
  EXPECT_EQ(countMatching(errors, failure), errors.size()) << reader->standardError();
  const auto lines = splitLines(reader->standardOutput());
  EXPECT_EQ(countMatching(lines, kCsvReading), lines.size() - 1);
}

TEST_F(Watch, TextPutsFailuresBesideTheReadingsWithTheirTime) {
  startSimulator({"--drop", "2"});
  startReader({"--watch", "0.02", "--timeout", "100", "measure"});
  const std::regex header(kTimePattern + "  address 1  measure");
  const std::regex failure(kTimePattern + "  address 1, measure: no reply within 100 ms");
  // In the text format failures are looked for on stdout, where the readings are; the CSV test
  // above looks for them on stderr.
  ASSERT_TRUE(waitForOutput(failure, 2));
  ASSERT_TRUE(waitForOutput(header, 2));
  EXPECT_EQ(interrupt(), 0);
  EXPECT_EQ(reader->standardError(), "");
}

TEST_F(Watch, APortThatGoesAwayIsReopenedWhenItIsBack) {
  startSimulator({});
  startReader({"--watch", "0.05", "--timeout", "100", "--format", "csv", "measure"});
  ASSERT_TRUE(waitForOutput(kCsvReading, 1));
  // The adapter is pulled: the simulator ends and its link goes.
  sim->process().signal(SIGTERM);
  // The simulator must be gone before the test looks for the message about the missing device.
  ASSERT_TRUE(sim->process().waitExit(kDeadline));
  const std::regex gone("capctl-read: " + kTimePattern + " 串口打开失败！设备不存在：" + sim->link().string() + "；.*");
  ASSERT_TRUE(waitForOutput(gone, 1, true)) << reader->standardError();
  const std::regex lost("capctl-read: " + kTimePattern +
                        " address 1, measure: the device has gone \\(unplugged, or the line hung up\\)");
  // The loss itself is reported once, by the reading that hit it; the rounds after it report the
  // failed opening instead.
  EXPECT_EQ(countMatching(splitLines(reader->standardError()), lost), 1u) << reader->standardError();
  // Counted while no simulator is running, so the two further readings awaited below can only come
  // from the reopened port.
  const std::size_t before = countMatching(splitLines(reader->standardOutput()), kCsvReading);

  // ... and plugged in again.
  sim.reset();
  // The same folder is used again because the running reader keeps the --port it was started with,
  // and the link has to come back under that path.
  startSimulator({});
  ASSERT_TRUE(waitForOutput(kCsvReading, before + 2)) << reader->standardError();
  EXPECT_EQ(interrupt(), 0);
}

}  // namespace
