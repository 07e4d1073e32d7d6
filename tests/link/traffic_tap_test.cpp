// The record tap: silent while detached, each request as written and each reply as handed on
// (a cut one marked), bounded and safe to fill from several threads.
#include "link/traffic_tap.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "link/rx_drain.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using namespace commlink;

namespace {

using Direction = TrafficRecord::Direction;
using Bytes = std::vector<std::uint8_t>;

// Drives a serial link over a pseudo-terminal pair and checks what the traffic tap holds
// afterwards. In the fixture tests a request goes out through CommLink, the test plays the
// controller by writing a reply on the other end, and WMCommRxChar drains that reply with Host
// supplying the drain's callbacks. Those tests share the process-wide link and tap, so teardown
// must return both to rest. The queue tests use a local TrafficTap instead and cover its capacity,
// its drop count and concurrent use.
class NullTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

class Host : public RxDrainHost {
 public:
  void processPendingEvents() override {
    // The count is raised before the call, so the callback sees 1 on the first run.
    if (onEvents) onEvents(++eventRuns);
  }
  void processResponse() override {}
  int eventRuns = 0;
  std::function<void(int)> onEvents;
};

// The real link on a pty, with the process's tap attached for the test's length.
class TrafficTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommLink = TCommTrm::Create(&target, line.slavePath(), 19200, platform::Parity::Even);
    ASSERT_NE(CommHandle, nullptr);
  }
  // Attachments are counted, so detaching repeats until none is left; otherwise the shared tap
  // would go on recording into the next test.
  void TearDown() override {
    while (trafficTap().attached()) trafficTap().detach();
    ResetLinkStateForTesting();
  }
  // The controller's bytes, queued at the port before the drain looks.
  void reply(const Bytes& bytes) {
    line.write(bytes);
    // The drain works on what is already queued, so the whole reply must have arrived first; a
    // partial one would make the recorded bytes depend on timing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() == static_cast<int>(bytes.size()); }));
  }

  NullTarget target;
  testsupport::PtyPair line;
  Host host;
};

// The CRC adds two bytes, 38 43, making a seven-byte reply.
const Bytes kReply = rtu::withCrc({0x01, 0x03, 0x02, 0x00, 0x0A});

TEST_F(TrafficTapTest, RecordsNothingWhileNoMonitorIsAttached) {
  CommLink->SendFrame("01 03 01 00 00 01");
  // Six bytes were given and the link appends a two-byte CRC, hence eight on the wire.
  ASSERT_EQ(line.read(8).size(), 8u);
  reply(kReply);
  WMCommRxChar(host);
  ASSERT_EQ(CommLink->FLastResponse, "01 03 02 00 0A 38 43");
  // Attaching only after the exchange shows that earlier traffic was not kept for a later monitor.
  trafficTap().attach();
  EXPECT_TRUE(trafficTap().take().empty());
}

TEST_F(TrafficTapTest, RecordsEachRequestAsWrittenAndEachReplyAsHandedOn) {
  trafficTap().attach();
  const auto before = std::chrono::steady_clock::now();
  CommLink->SendFrame("01 03 01 00 00 01");
  ASSERT_EQ(line.read(8).size(), 8u);
  reply(kReply);
  WMCommRxChar(host);

  const std::vector<TrafficRecord> records = trafficTap().take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].direction, Direction::Tx);
  EXPECT_EQ(records[0].bytes, rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x01}));
  EXPECT_EQ(records[0].baud, 19200);
  EXPECT_EQ(records[0].parity, platform::Parity::Even);
  EXPECT_GE(records[0].at, before);
  EXPECT_EQ(records[1].direction, Direction::Rx);
  EXPECT_EQ(records[1].bytes, kReply);
  EXPECT_FALSE(records[1].cutByRequest);
  EXPECT_GE(records[1].at, records[0].at);
  EXPECT_TRUE(trafficTap().take().empty()) << "take() empties the queue";
}

TEST_F(TrafficTapTest, AReplyCutByARequestIsMarkedAndFollowsThatRequest) {
  trafficTap().attach();
  CommLink->SendFrame("01 03 01 00 00 01");
  ASSERT_EQ(line.read(8).size(), 8u);
  reply(kReply);
  // The cyclic tick fires in the drain's events once two bytes have been taken.
  host.onEvents = [&](int run) {
    // Events run ahead of each byte taken, so the third run comes with 01 03 already consumed and
    // the rest of the reply still unread.
    if (run == 3) CommLink->SendFrame("01 03 01 00 00 35");
  };
  WMCommRxChar(host);

  const std::vector<TrafficRecord> records = trafficTap().take();
  // The interrupting request is recorded before the fragment it cut off, giving Tx, Tx, Rx.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].direction, Direction::Tx);
  EXPECT_EQ(records[1].direction, Direction::Tx);
  EXPECT_EQ(records[1].bytes, rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x35}));
  EXPECT_EQ(records[2].direction, Direction::Rx);
  EXPECT_EQ(records[2].bytes, (Bytes{0x01, 0x03}));
  EXPECT_TRUE(records[2].cutByRequest);
}

TEST(TrafficTapQueue, IsBoundedAndCountsWhatItCouldNotQueue) {
  TrafficTap tap;
  tap.attach();
  const Bytes frame = {0x01, 0x03};
  for (std::size_t i = 0; i < TrafficTap::kCapacity + 5; ++i) tap.recordRequest(frame, 9600, platform::Parity::None);
  EXPECT_EQ(tap.take().size(), TrafficTap::kCapacity);
  EXPECT_EQ(tap.dropped(), 5u);
  // The take above left the queue empty, so this record gets in and gives the detach something to
  // discard.
  tap.recordReply("01 03", false);
  tap.detach();
  tap.attach();
  EXPECT_TRUE(tap.take().empty()) << "the last detach empties the queue";
}

TEST(TrafficTapQueue, ThreadsRecordingWhileOneTakesLoseNothingUncounted) {
  TrafficTap tap;
  tap.attach();
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      const Bytes frame = {0x01, 0x03, 0x00};
      for (int i = 0; i < kEach; ++i) {
        if (i % 2)
          tap.recordRequest(frame, 9600, platform::Parity::None);
        else
          tap.recordReply("01 03 00", false);
      }
      // Counted down only after the thread's last record, so zero means that all recording is
      // over.
      --running;
    });
  std::size_t taken = 0;
  while (running > 0) taken += tap.take().size();
  for (std::thread& thread : threads) thread.join();
  // Records may land between the loop's last take and the final countdown; this collects them.
  // Taken plus dropped must then be 4 × 5000 = 20000.
  taken += tap.take().size();
  EXPECT_EQ(taken + tap.dropped(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
