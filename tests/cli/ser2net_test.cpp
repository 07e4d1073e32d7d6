// capctl-read through ser2net, a serial server nobody here wrote, bridging the simulator's pty
// to TCP: raw (socket://) and Telnet with RFC 2217 (rfc2217://), whose far port is set.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/ser2net.h"
#include "tests/support/wait_until.h"

namespace {

using namespace clitest;
using testsupport::Ser2net;

// The simulator answers a master at other line settings with garbage, as a wire would: it runs
// at the rate and parity that ser2net's configuration (9600n81) or, in Telnet mode, the test's
// first RFC 2217 connection sets on the far port.
class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()) << sim.process().standardError(); }
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
};

class Ser2netTelnetTest : public Ser2netTest {
 protected:
  void SetUp() override { ASSERT_TRUE(sim19200.ready()) << sim19200.process().standardError(); }
  TempDir dir19200;
  Simulator sim19200{dir19200, {"--frozen", "--baud", "19200", "--parity", "even"}};
};

TEST_F(Ser2netTest, RawModeCarriesTheFramesAsTheyAre) {
  Ser2net bridge(dir.path(), sim.link(), false);
  ASSERT_TRUE(bridge.ready()) << bridge.output();
  expectFrozenMeasure(runRead(dir, {"--port", bridge.url(), "measure"}));
}

TEST_F(Ser2netTelnetTest, TelnetModeCarriesTheFramesAndTheFarPortTakesTheRateAndParity) {
  // Held, never read, only to see the pty's settings while ser2net has the device; once the
  // connection ends ser2net sets the device back.
  const int held = ::open(sim19200.link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  Ser2net bridge(dir.path(), sim19200.link(), true);
  ASSERT_TRUE(bridge.ready()) << bridge.output();
  const std::string url = bridge.url();
  expectFrozenMeasure(runRead(dir, {"--port", url, "--baud", "19200", "--parity", "even", "measure"}));
  // A pty keeps no parity of its own (the kernel clears it), so the request ser2net made of the
  // device tells it: 19200 baud, even parity, 8 data bits, 1 stop bit.
  const std::string trace = bridge.trace();
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"(TCSETS\w*, \{[^}]*c_cflag=B19200\|(B19200<<IBSHIFT\|)?CS8\|[^}]*PARENB)")))
      << trace;
  EXPECT_FALSE(std::regex_search(trace, std::regex(R"(c_cflag=B19200[^}]*PARODD)")));
  EXPECT_FALSE(std::regex_search(trace, std::regex(R"(c_cflag=B19200[^}]*CSTOPB)")));

  // Another rate on the next connection, on the pty itself while the watch reads through it:
  // the controller, still at 19200, answers it with garbage, which the watch reports.
  ChildProcess watch(testsupport::binaryPath("capctl-read"),
                     {"--port", url, "--baud", "4800", "--watch", "0.1", "--format", "csv", "measure"}, dir.path());
  ASSERT_TRUE(testsupport::waitUntil([&] { return watch.standardError().find("address 1, measure: ") != std::string::npos; },
                                     kDeadline))
      << watch.output();
  termios t{};
  ASSERT_EQ(::tcgetattr(held, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B4800);
  ::close(held);
}

}  // namespace
