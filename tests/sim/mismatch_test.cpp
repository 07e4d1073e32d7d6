// A master at other line settings than the controller's: what a UART makes of the reply bit by
// bit, and the simulator on a pty answering such a master with garbage, or nothing.
#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "platform/serial_device.h"
#include "sim/line_mismatch.h"
#include "tests/sim/sim_harness.h"

namespace {

using namespace simtest;
using platform::Parity;
using Bytes = std::vector<std::uint8_t>;

const Bytes kReply = commlink::rtu::withCrc({0x01, 0x03, 0x02, 0x03, 0xCB});

TEST(ReceivedAs, TheSameFormatReadsTheBytesAsSent) {
  for (const sim::CharacterFormat format : {sim::CharacterFormat{9600, Parity::None}, sim::CharacterFormat{19200, Parity::Even},
                                            sim::CharacterFormat{1200, Parity::Odd}})
    EXPECT_EQ(sim::receivedAs(kReply, format, format), kReply) << format.baud;
}

TEST(ReceivedAs, AParityBitTakenForTheStopBitLeavesTheDataWhole) {
  // At the same rate an 8N1 receiver takes an 8E1 sender's parity bit for the stop bit and its
  // stop bit for idle: the data come through whole, character for character.
  const Bytes seen = sim::receivedAs(kReply, {9600, Parity::Even}, {9600, Parity::None});
  EXPECT_EQ(seen, kReply);
  // Which is why the simulator's garbage is never left a frame.
  EXPECT_FALSE(commlink::rtu::crcHolds(sim::garbageOf(kReply, {9600, Parity::Even}, {9600, Parity::None})));
}

TEST(ReceivedAs, AnotherBaudRateMakesOtherBytesOfAnotherCount) {
  const Bytes faster = sim::receivedAs(kReply, {9600, Parity::None}, {19200, Parity::None});
  const Bytes slower = sim::receivedAs(kReply, {9600, Parity::None}, {4800, Parity::None});
  EXPECT_GT(faster.size(), kReply.size());
  EXPECT_LT(slower.size(), kReply.size());
  EXPECT_FALSE(slower.empty());
  EXPECT_EQ(faster, sim::receivedAs(kReply, {9600, Parity::None}, {19200, Parity::None})) << "not deterministic";
}

struct MismatchCase {
  const char* name;
  std::vector<std::string> simArgs;
  platform::BaudRate baud;
  Parity parity;
  enum { Good, Garbage, Nothing } expect;
};

class SimulatorOnAPty : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(SimulatorOnAPty, AnswersAsAWireWould) {
  const MismatchCase& row = GetParam();
  TempDir dir;
  std::vector<std::string> args{"--frozen"};
  args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
  Simulator sim(dir, args);
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  platform::OpenError error;
  auto port = platform::SerialDevice::open(sim.link().string(), row.baud, row.parity, &error);
  ASSERT_TRUE(port) << error.detail;
  const Bytes request = withCrc("01 03 01 00 00 01");
  ASSERT_EQ(port->writeAll(request.data(), request.size()), request.size());

  Bytes reply;
  std::uint8_t buffer[256];
  const auto until = std::chrono::steady_clock::now() + (row.expect == MismatchCase::Nothing ? 500ms : kDeadline);
  // The good reply is 7 bytes; garbage comes as one burst; nothing is given half a second.
  while (std::chrono::steady_clock::now() < until && reply.size() < 7) {
    if (port->waitReadable(100) != platform::SerialDevice::WaitResult::Readable) {
      if (!reply.empty()) break;
      continue;
    }
    const int n = port->read(buffer, sizeof buffer);
    if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
  }
  switch (row.expect) {
    case MismatchCase::Good: EXPECT_EQ(commlink::rtu::checkReply(request, reply).verdict, commlink::rtu::Verdict::Ok); break;
    case MismatchCase::Garbage:
      EXPECT_FALSE(reply.empty());
      EXPECT_NE(commlink::rtu::checkReply(request, reply).verdict, commlink::rtu::Verdict::Ok);
      EXPECT_TRUE(waitForLine(sim.log(), "garbage: the master's line is " + std::to_string(row.baud)));
      break;
    case MismatchCase::Nothing: EXPECT_TRUE(reply.empty()); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MasterSettings, SimulatorOnAPty,
    ::testing::Values(MismatchCase{"SameSettings", {"--baud", "19200", "--parity", "odd"}, 19200, Parity::Odd, MismatchCase::Good},
                      MismatchCase{"OtherBaudRate", {}, 19200, Parity::None, MismatchCase::Garbage},
                      MismatchCase{"OddAgainstNone", {}, 9600, Parity::Odd, MismatchCase::Garbage},
                      MismatchCase{"OtherBaudRateSilent", {"--mismatch", "silent"}, 4800, Parity::None, MismatchCase::Nothing},
                      // A pty drops the parity enable bit: even and none look the same there.
                      MismatchCase{"EvenAndNoneAlikeOnAPty", {"--parity", "even"}, 9600, Parity::None, MismatchCase::Good}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

}  // namespace
