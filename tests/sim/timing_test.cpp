// Framing by silence and the timing of reply pieces, on a clock the test sets.
#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "sim/faults.h"
#include "sim/rtu_framer.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Drives a sim::RtuFramer and a sim::ReplyShaper with time points and delays given as plain
// values, so no test sleeps. The framing tests share a gap and a start time through the fixture,
// which GoogleTest builds anew for each test, so no bytes carry over. The schedule tests run a
// table of fault settings and compare first when each piece is due, then the bytes.
class Framer : public ::testing::Test {
 protected:
  const microseconds gap = commlink::rtu::interFrameGap(9600, false);
  sim::RtuFramer framer{gap};
  sim::Clock::time_point t0 = sim::Clock::time_point{} + 1h;
  void feed(std::vector<std::uint8_t> bytes, sim::Clock::time_point at) {
    framer.receive(bytes.data(), bytes.size(), at);
  }
};

TEST_F(Framer, ARequestEndsOnlyAfterTheGap) {
  feed({0x01, 0x03}, t0);
  feed({0x01, 0x00}, t0 + 3ms);  // shorter than the gap: the same frame
  // The silence is counted from the last bytes fed, not from the first.
  EXPECT_EQ(framer.deadline(), t0 + 3ms + gap);
  // The bound is inclusive: nothing one microsecond early, the frame at exactly the deadline.
  EXPECT_FALSE(framer.takeFrame(t0 + 3ms + gap - 1us));
  auto frame = framer.takeFrame(t0 + 3ms + gap);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->bytes, (std::vector<std::uint8_t>{0x01, 0x03, 0x01, 0x00}));
  // Taking the frame empties the framer, so there is neither a deadline nor a second frame.
  EXPECT_FALSE(framer.deadline());
  EXPECT_FALSE(framer.takeFrame(t0 + 1s));
}

TEST_F(Framer, SilenceSplitsTwoRequests) {
  feed({0xAA}, t0);
  auto first = framer.takeFrame(t0 + gap);
  feed({0xBB}, t0 + gap);
  // The second silence counts from 0xBB, fed at t0 + gap, hence 2 * gap.
  auto second = framer.takeFrame(t0 + 2 * gap);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, std::vector<std::uint8_t>{0xAA});
  EXPECT_EQ(second->bytes, std::vector<std::uint8_t>{0xBB});
}

TEST_F(Framer, KeepsNoMoreThanTheLongestFrame) {
  feed(std::vector<std::uint8_t>(300, 0x55), t0);
  auto frame = framer.takeFrame(t0 + gap);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->bytes.size(), sim::kMaxFrameBytes);
  // Bytes beyond the limit are counted, not stored: kept and overflow add up to the 300 fed.
  EXPECT_EQ(frame->overflow, 300 - sim::kMaxFrameBytes);
}

// With pacing, the burst gap starts after the characters' own time: in PacedBursts four characters
// take 4000 us, so the fifth byte is due at 4000 + 50000 = 54000 us. Without it, the second piece
// of Bursts is due at 50000 us.
struct ScheduleCase {
  const char* name;
  int delayMs, burstGapMs, burstSize;
  bool pace;
  std::vector<std::pair<long long, std::size_t>> chunks;  // (at in us, bytes)
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

// Seven bytes at 1000 us a character.
// clang-format off
const ScheduleCase kSchedules[] = {
  {"AllAtOnce",       0,   0, 8, false, {{0, 7}}},
  {"Delayed",       200,   0, 8, false, {{200000, 7}}},
  {"Paced",           0,   0, 8, true,  {{0, 1}, {1000, 1}, {2000, 1}, {3000, 1}, {4000, 1}, {5000, 1}, {6000, 1}}},
  {"Bursts",          0,  50, 3, false, {{0, 3}, {50000, 3}, {100000, 1}}},
  {"DelayedBursts", 100,  50, 3, false, {{100000, 3}, {150000, 3}, {200000, 1}}},
  {"PacedBursts",     0,  50, 4, true,  {{0, 1}, {1000, 1}, {2000, 1}, {3000, 1}, {54000, 1}, {55000, 1}, {56000, 1}}},
  {"BurstLargerThanReply", 0, 50, 16, false, {{0, 7}}},
};
// clang-format on

class ReplySchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ReplySchedule, PlacesEachPieceInTime) {
  const ScheduleCase& c = GetParam();
  sim::FaultOptions o;
  o.delayMs = c.delayMs;
  o.burstGapMs = c.burstGapMs;
  o.burstSize = c.burstSize;
  o.pace = c.pace;
  sim::ReplyShaper shaper(o, 1, 1000us);
  std::vector<std::uint8_t> reply{1, 3, 2, 0, 5, 0x78, 0x47};
  auto shaped = shaper.shape(reply);
  std::vector<std::pair<long long, std::size_t>> chunks;
  std::vector<std::uint8_t> joined;
  for (const auto& chunk : shaped.chunks) {
    chunks.emplace_back(chunk.at.count(), chunk.bytes.size());
    joined.insert(joined.end(), chunk.bytes.begin(), chunk.bytes.end());
  }
  EXPECT_EQ(chunks, c.chunks);
  // Sizes alone would not show a changed or reordered byte.
  EXPECT_EQ(joined, reply);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplySchedule, ::testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
