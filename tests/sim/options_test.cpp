// What a good command line sets; the bad ones are tried on the program itself.
#include <gtest/gtest.h>

#include "sim/options.h"

namespace {

TEST(Options, EveryOptionLandsWhereItBelongs) {
  auto p = sim::parseOptions({"--port", "COM3", "--baud=19200", "--parity", "mark", "--address", "254",
                              "--seed", "18446744073709551615", "--frozen", "--drop", "3",
                              "--flip-crc", "12.5%", "--wrong-address", "7", "--exception", "100%",
                              "--exception-code", "11", "--delay", "250", "--burst", "16",
                              "--burst-size", "32", "--pace", "--log", "traffic.log"});
  ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
  const auto& o = p.options;
  EXPECT_EQ(o.port, "COM3");
  EXPECT_EQ(o.ptyLink, "");
  EXPECT_EQ(o.baud, 19200);
  EXPECT_EQ(o.parity, platform::Parity::Mark);
  EXPECT_EQ(o.address, 254);
  EXPECT_EQ(o.seed, 18446744073709551615ull);
  EXPECT_TRUE(o.frozen);
  EXPECT_EQ(o.faults.drop.every, 3u);
  EXPECT_DOUBLE_EQ(o.faults.flipCrc.percent, 12.5);
  EXPECT_EQ(o.faults.wrongAddress.every, 7u);
  EXPECT_DOUBLE_EQ(o.faults.exception.percent, 100);
  EXPECT_EQ(o.faults.exceptionCode, 11);
  EXPECT_EQ(o.faults.delayMs, 250);
  EXPECT_EQ(o.faults.burstGapMs, 16);
  EXPECT_EQ(o.faults.burstSize, 32);
  EXPECT_TRUE(o.faults.pace);
  EXPECT_EQ(o.logFile, "traffic.log");
}

TEST(Options, DefaultsAreTheToolsOwn) {
  auto p = sim::parseOptions({"--pty", "controller"});
  ASSERT_EQ(p.outcome, sim::ParsedOptions::Outcome::Run) << p.error;
  EXPECT_EQ(p.options.ptyLink, "controller");
  EXPECT_EQ(p.options.baud, 9600);
  EXPECT_EQ(p.options.parity, platform::Parity::None);
  EXPECT_EQ(p.options.address, 1);
  EXPECT_FALSE(p.options.seed);
  EXPECT_FALSE(p.options.frozen);
  EXPECT_FALSE(p.options.faults.drop.enabled());
}

}  // namespace

// Found by fuzzing: an argument's line break made the one line of a refusal two, and its
// control characters reached the terminal as they were.
TEST(Options, ARefusalShowsControlCharactersEscaped) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--parity", "x\ny"},
                                               std::vector<std::string>{"--bogus\x1B[2J"}}) {
    const sim::ParsedOptions p = sim::parseOptions(args);
    EXPECT_EQ(p.outcome, sim::ParsedOptions::Outcome::Error);
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\x1B'), std::string::npos) << p.error;
    EXPECT_NE(p.error.find(args.size() == 2 ? "x\\ny" : "--bogus\\x1B[2J"), std::string::npos) << p.error;
  }
}
