// Several controllers on one simulated line: who answers, whose state a write changes.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sim/sim_harness.h"

namespace {

using namespace simtest;

// The display interval (0x0112) read from `address`, as the reply's frame text.
std::string displayIntervalReply(int address, int value) {
  // Frame texts are hex, so address 17 prints as 11 and 37 as 25. The value fills only the
  // register's low byte and must stay within 0 to 255.
  char text[32];
  std::snprintf(text, sizeof text, "%02X 03 02 00 %02X", address, value);
  return textOf(withCrc(text));
}

std::vector<std::uint8_t> readDisplayInterval(int address) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X 03 01 12 00 01", address);
  return withCrc(text);
}

TEST(Bus, EachAddressAnswersForItselfWithItsOwnState) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "1,17,37"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  // Hex 11 is address 17. Function 06 is answered with an echo of the request, so reading these
  // eight bytes takes them off the line before the later replies are collected.
  master.send(withCrc("11 06 01 12 00 07"));
  ASSERT_EQ(textOf(master.receive(8)), textOf(withCrc("11 06 01 12 00 07")));
  // Nobody is at 2: its silence shows as nothing before address 1's reply.
  master.send(readDisplayInterval(2));
  // Waiting for the log keeps this unanswered request from running into the next one, since no
  // reply marks its end.
  ASSERT_TRUE(waitForLine(sim.log(), "RX 02 03 01 12"));
  std::string expected;
  for (auto [address, value] : {std::pair{1, 5}, std::pair{17, 7}, std::pair{37, 5}}) {
    master.send(readDisplayInterval(address));
    expected += (expected.empty() ? "" : " ") + displayIntervalReply(address, value);
    // The replies stay on the line and are read in one go below, 3 times 7 bytes; the log alone
    // paces the requests.
    ASSERT_TRUE(waitForLine(sim.log(), "TX " + displayIntervalReply(address, value)));
  }
  EXPECT_EQ(textOf(master.receive(21)), expected);
}

TEST(Bus, ABroadcastWriteReachesEveryController) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "1-3"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  // Address 0 is the broadcast, which no controller answers. A reply to it would come ahead of
  // address 1's and upset the comparison of the 21 bytes below.
  master.send(withCrc("00 06 01 12 00 09"));
  ASSERT_TRUE(waitForLine(sim.log(), "RX 00 06 01 12"));
  std::string expected;
  for (int address : {1, 2, 3}) {
    master.send(readDisplayInterval(address));
    expected += (expected.empty() ? "" : " ") + displayIntervalReply(address, 9);
    ASSERT_TRUE(waitForLine(sim.log(), "TX " + displayIntervalReply(address, 9)));
  }
  EXPECT_EQ(textOf(master.receive(21)), expected);
}

// "--exception 2" spoils every second reply of each controller, not of the line.
TEST(Bus, EachControllerCountsItsOwnFaults) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "1,17", "--exception", "2"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  const std::string replies[] = {displayIntervalReply(1, 5), displayIntervalReply(17, 5),
                                 textOf(withCrc("01 83 04")), textOf(withCrc("11 83 04"))};
  // Taking turns tells the two ways of counting apart: a count shared by the line would spoil the
  // second and fourth replies, both from 17, and leave 1 unharmed.
  const int order[] = {1, 17, 1, 17};
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    master.send(readDisplayInterval(order[i]));
    ASSERT_TRUE(waitForLine(sim.log(), "TX " + replies[i])) << replies[i];
    expected += (expected.empty() ? "" : " ") + replies[i];
  }
  // A good reply is 7 bytes; an exception is 5: address, function with its top bit set (03 becomes
  // 83), code and the two CRC bytes.
  EXPECT_EQ(textOf(master.receive(7 + 7 + 5 + 5)), expected);
}

// A bus with one controller that refuses everything beside one that answers.
TEST(Bus, FaultyLimitsTheFaultsToItsControllers) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--address", "1,17", "--exception", "1", "--faulty", "17"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());

  const std::string replies[] = {textOf(withCrc("11 83 04")), displayIntervalReply(1, 5),
                                 textOf(withCrc("11 83 04"))};
  const int order[] = {17, 1, 17};
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    master.send(readDisplayInterval(order[i]));
    // The third reply has the same text as the first, so it needs two matches in the log; a wait
    // for one would be met at once by the first.
    ASSERT_TRUE(waitForLineCount(sim.log(), "TX " + replies[i], i == 2 ? 2 : 1)) << replies[i];
    expected += (expected.empty() ? "" : " ") + replies[i];
  }
  EXPECT_EQ(textOf(master.receive(5 + 7 + 5)), expected);
}

}  // namespace
