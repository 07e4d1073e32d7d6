// Each fault flag as a master on the pty sees it.
#include <gtest/gtest.h>

#include "tests/sim/sim_harness.h"

namespace {

using namespace simtest;

const char* const kRequest = "01 03 01 12 00 01";  // the display interval, 5 when frozen
const char* const kReply = "01 03 02 00 05";

// One expected answer: a frame text (CRC added), optionally with the lowest bit of its last
// byte, the CRC's high byte, flipped; empty for silence.
struct Answer {
  std::string text;
  bool crcFlipped = false;
};

std::vector<std::uint8_t> bytesFor(const Answer& a) {
  if (a.text.empty()) return {};
  auto bytes = withCrc(a.text);
  if (a.crcFlipped) bytes.back() ^= 0x01;
  return bytes;
}

struct FaultCase {
  const char* name;
  std::vector<std::string> flags;
  std::vector<Answer> answers;  // to the same request sent again and again
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const Answer kOk{kReply};
const Answer kSilence{};

// clang-format off
const FaultCase kCases[] = {
  {"NoFaults",                 {},                          {kOk, kOk, kOk}},
  {"DropEverySecondReply",     {"--drop", "2"},             {kOk, kSilence, kOk, kSilence, kOk}},
  {"FlipCrcOfEverySecond",     {"--flip-crc", "2"},         {kOk, {kReply, true}, kOk}},
  {"WrongAddressOnEveryThird", {"--wrong-address", "3"},    {kOk, kOk, {"02 03 02 00 05"}}},
  {"ExceptionOnEveryReply",    {"--exception", "1"},        {{"01 83 04"}, {"01 83 04"}}},
  {"ExceptionWithItsCode",     {"--exception", "1", "--exception-code", "6"}, {{"01 83 06"}}},
  {"FaultsCountIndependently", {"--exception", "2", "--drop", "3"},
                               {kOk, {"01 83 04"}, kSilence, {"01 83 04"}}},
  {"EveryFaultAtOnce",         {"--exception", "1", "--wrong-address", "1", "--flip-crc", "1"},
                               {{"02 83 04", true}}},
};
// clang-format on

class FaultFlag : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultFlag, ShapesTheRepliesAsItSays) {
  const FaultCase& c = GetParam();
  TempDir dir;
  Simulator sim(dir, [&] {
    std::vector<std::string> args{"--frozen", "--seed", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    return args;
  }());
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  // Each request goes out once the simulator has logged the one before, so requests never
  // run together and a silence is behind us before the next reply is read.
  std::vector<std::uint8_t> expected;
  std::string requestLine = "RX " + textOf(withCrc(kRequest));
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    master.send(withCrc(kRequest));
    ASSERT_TRUE(waitForLineCount(sim.log(), requestLine, i + 1)) << "request " << i + 1;
    auto a = bytesFor(c.answers[i]);
    expected.insert(expected.end(), a.begin(), a.end());
  }
  ASSERT_FALSE(c.answers.back().text.empty()) << "a table row must end with a reply";
  EXPECT_EQ(textOf(master.receive(expected.size())), textOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, FaultFlag, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Timing faults: what the master sees is the shape of the reply in time.
class TimingFault : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(TimingFault, DelayedReplyArrivesWholeButBeyondAShortTimeout) {
  Simulator sim(dir, {"--frozen", "--delay", "1500"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  {
    RawMaster master(sim.link());
    master.send(withCrc(kRequest));
    EXPECT_EQ(textOf(master.receive(7)), textOf(withCrc(kReply)));
  }
  // A master that gives up after 0.5 s never sees a reply that leaves 1.5 s after its request.
  RunResult r = runProgram(
      "mbpoll", mbpollArgs({"-o", "0.5", "-r", "274", "-c", "1", sim.link().string()}), dir.path());
  ASSERT_TRUE(r.status && r.status->exited);
  EXPECT_NE(r.status->code, 0);
  EXPECT_NE(r.output.find("timed out"), std::string::npos) << r.output;
  EXPECT_TRUE(waitForLine(sim.log(), "delayed 1500 ms"));
}

TEST_F(TimingFault, BurstsArriveInPiecesNoLargerThanTheBurst) {
  Simulator sim(dir, {"--frozen", "--burst", "500", "--burst-size", "3"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  master.send(withCrc(kRequest));
  auto pieces = master.receivePieces(7);
  std::vector<std::uint8_t> all;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), 3u);
    all.insert(all.end(), p.begin(), p.end());
  }
  EXPECT_EQ(textOf(all), textOf(withCrc(kReply)));
  EXPECT_GE(pieces.size(), 3u);
}

TEST_F(TimingFault, PacedBytesArriveApart) {
  // 300 baud: 33 ms a character, so the seven bytes take 0.2 s to come out.
  Simulator sim(dir, {"--frozen", "--pace", "--baud", "300"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  master.send(withCrc(kRequest));
  auto pieces = master.receivePieces(7);
  std::vector<std::uint8_t> all;
  for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
  EXPECT_EQ(textOf(all), textOf(withCrc(kReply)));
  EXPECT_GE(pieces.size(), 2u);
}

}  // namespace
