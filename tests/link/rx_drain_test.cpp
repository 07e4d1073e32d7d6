// The reception drain on a real pty: one reply one frame text, paced bytes, cut replies,
// a port closed under the drain.
#include "link/rx_drain.h"

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using namespace commlink;
using namespace std::chrono_literals;
using commlink::rtu::withCrc;
using platform::Parity;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> basicReply() {
  std::vector<std::uint8_t> bytes = {0x01, 0x03, 0x6A};
  for (int i = 0; i < 106; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return withCrc(bytes);
}

class NullTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// A clock the test drives: sleeping moves time on and plays the controller, delivering
// the bytes due by then and waiting until the port's queue shows them.
class PacedController : public DrainClock {
 public:
  explicit PacedController(testsupport::PtyPair& pty) : pty_(pty) {}

  // Bytes that leave the controller at `at` after the start.
  void schedule(std::chrono::microseconds at, std::vector<std::uint8_t> bytes) {
    schedule_.emplace(at, std::move(bytes));
  }

  bool pending() const { return !schedule_.empty(); }
  // Nothing is queued: time passes until the controller sends again.
  void advanceToNext() {
    if (schedule_.empty()) return;
    elapsed_ = std::max(elapsed_, schedule_.begin()->first);
    deliverDue();
  }

  Clock::time_point now() override { return Clock::time_point{} + elapsed_; }
  void sleepFor(std::chrono::microseconds duration) override {
    elapsed_ += duration;
    deliverDue();
  }
  void deliverDue() {
    std::vector<std::uint8_t> due;
    while (!schedule_.empty() && schedule_.begin()->first <= elapsed_) {
      due.insert(due.end(), schedule_.begin()->second.begin(), schedule_.begin()->second.end());
      schedule_.erase(schedule_.begin());
    }
    if (due.empty()) return;
    const int before = CommHandle->bytesWaiting();
    pty_.write(due);
    // A pty hands bytes on through a kernel worker: wait until the queue holds them.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return CommHandle->bytesWaiting() >= before + static_cast<int>(due.size()); }));
  }

 private:
  testsupport::PtyPair& pty_;
  std::multimap<std::chrono::microseconds, std::vector<std::uint8_t>> schedule_;
  std::chrono::microseconds elapsed_{0};
};

class Host : public RxDrainHost {
 public:
  void processPendingEvents() override {
    ++eventRuns;
    if (onEvents) onEvents(eventRuns);
  }
  void processResponse() override { handedOn.push_back(CommLink->FLastResponse); }
  int eventRuns = 0;
  std::function<void(int)> onEvents;
  std::vector<std::string> handedOn;
};

class RxDrainTest : public ::testing::Test {
 protected:
  void open(platform::BaudRate baud, Parity parity = Parity::None) {
    CommLink = TCommTrm::Create(&target_, pty.slavePath(), baud, parity);
    ASSERT_NE(CommHandle, nullptr);
    ASSERT_NE(RxReadyEvent, nullptr);
  }
  void TearDown() override { ResetLinkStateForTesting(); }

  // One drain per notification, as the watcher raises them, until the controller is done.
  void drainAll(PacedController& controller) {
    for (int i = 0; i < 1000; ++i) {
      if (CommHandle->bytesWaiting() == 0) {
        if (!controller.pending()) return;
        controller.advanceToNext();
      }
      WMCommRxChar(host, controller);
    }
    ADD_FAILURE() << "the drains never caught up";
  }

  NullTarget target_;
  testsupport::PtyPair pty;
  Host host;
};

}  // namespace

TEST(InterFrameSilence, ThreeAndAHalfCharactersWithAFloor) {
  EXPECT_EQ(interFrameSilence(600, Parity::None), 58334us);
  EXPECT_EQ(interFrameSilence(1200, Parity::None), 29167us);
  EXPECT_EQ(interFrameSilence(1200, Parity::Even), 32084us);  // 11 bits with the parity bit
  EXPECT_EQ(interFrameSilence(1200, Parity::Space), 32084us);
  EXPECT_EQ(interFrameSilence(2400, Parity::None), 20000us);  // 14.6 ms, below the USB adapters' 16 ms
  EXPECT_EQ(interFrameSilence(9600, Parity::Odd), 20000us);
  EXPECT_EQ(interFrameSilence(38400, Parity::None), 20000us);
  EXPECT_EQ(interFrameSilence(0, Parity::None), 20000us);
}

struct ArrivalCase {
  const char* name;
  std::int32_t baud;
  std::vector<std::uint8_t> reply;
  std::chrono::microseconds characterTime;  // 0: all at once
  std::size_t burst;                        // bytes per burst when paced
  Parity parity = Parity::None;
};
void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalTest : public RxDrainTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalTest, OneReplyIsOneFrameText) {
  const auto& c = GetParam();
  open(c.baud, c.parity);
  PacedController controller(pty);
  for (std::size_t i = 0; i < c.reply.size(); i += c.burst) {
    const std::vector<std::uint8_t> burst(c.reply.begin() + static_cast<long>(i),
                                          c.reply.begin() + static_cast<long>(std::min(i + c.burst, c.reply.size())));
    controller.schedule(c.characterTime * static_cast<int>(i / c.burst), burst);
  }
  controller.deliverDue();  // the first byte has arrived: that is what raised the notification

  drainAll(controller);

  ASSERT_EQ(host.handedOn.size(), 1u);
  EXPECT_EQ(host.handedOn[0], FormatFrameText(c.reply));
  EXPECT_EQ(CommLink->FLastResponse, FormatFrameText(c.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ArrivalTest,
    ::testing::Values(
        ArrivalCase{"SevenBytesAtOnce", 9600, {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43}, 0us, 7},
        ArrivalCase{"BasicBlockAtOnce", 9600, basicReply(), 0us, 111},
        ArrivalCase{"PacedAt1200Baud", 1200, withCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B}), 8334us, 1},
        ArrivalCase{"PacedAt600Baud", 600, withCrc({0x01, 0x03, 0x02, 0x00, 0x0A}), 16667us, 1},
        ArrivalCase{"PacedAt1200BaudWithParity", 1200, withCrc({0x01, 0x01, 0x01, 0x05}), 9167us, 1, Parity::Even},
        ArrivalCase{"UsbBursts16msApart", 2400, basicReply(), 16000us, 2},
        ArrivalCase{"UsbSingleBytes16msApart", 9600, withCrc({0x01, 0x03, 0x02, 0x00, 0x0A}), 16000us, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Two replies with a silence between them longer than the inter-frame silence stay two.
TEST_F(RxDrainTest, ReplySeparatedBySilenceStaysApart) {
  open(9600);
  PacedController controller(pty);
  const std::vector<std::uint8_t> first = {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43};
  const std::vector<std::uint8_t> second = withCrc({0x01, 0x01, 0x01, 0x05});
  controller.schedule(0us, first);
  controller.schedule(100ms, second);
  controller.deliverDue();
  drainAll(controller);
  EXPECT_EQ(host.handedOn, (std::vector<std::string>{FormatFrameText(first), FormatFrameText(second)}));
}

TEST_F(RxDrainTest, RealClockCollectsAReply) {
  open(9600);
  const std::vector<std::uint8_t> reply = {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43};
  pty.write(reply);
  ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() == 7; }));
  WMCommRxChar(host);
  EXPECT_EQ(host.handedOn, std::vector<std::string>{"01 03 02 00 0A 38 43"});
}

TEST_F(RxDrainTest, EmptyDrainSignalsAndKeepsTheLastResponse) {
  open(9600);
  CommLink->FLastResponse = "01 03 02 00 0A 38 43";
  RxReadyEvent->reset();
  PacedController controller(pty);
  WMCommRxChar(host, controller);
  EXPECT_TRUE(RxReadyEvent->isSet());
  EXPECT_TRUE(host.handedOn.empty());
  EXPECT_EQ(CommLink->FLastResponse, "01 03 02 00 0A 38 43");
}

// A tick during the drain sends the next request; the controller answers it at once. The
// drain hands on only what it had taken, and the new answer waits for its own drain.
TEST_F(RxDrainTest, RequestSentDuringTheDrainCutsTheReply) {
  open(9600);
  PacedController controller(pty);
  controller.schedule(0us, basicReply());
  controller.deliverDue();
  const std::vector<std::uint8_t> nextReply = withCrc({0x01, 0x03, 0x02, 0x00, 0x0B});
  host.onEvents = [&](int run) {
    if (run != 4) return;
    CommLink->SendFrame("01 03 01 00 00 35");
    pty.write(nextReply);
    ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() >= 1; }));
  };

  WMCommRxChar(host, controller);

  EXPECT_EQ(host.handedOn, std::vector<std::string>{"01 03 6A"});
  EXPECT_EQ(CommLink->FLastRequest, "01 03 01 00 00 35");
  EXPECT_EQ(pty.read(8), (std::vector<std::uint8_t>{0x01, 0x03, 0x01, 0x00, 0x00, 0x35, 0x84, 0x21}));

  host.onEvents = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() == 7; }));
  WMCommRxChar(host, controller);
  EXPECT_EQ(host.handedOn.back(), FormatFrameText(nextReply));
}

// The port closed, or its device gone (the line hung up), while a reply is being drained.
struct LostPortCase {
  const char* name;
  bool deviceGone;  // false: ClosePort
};
void PrintTo(const LostPortCase& c, std::ostream* os) { *os << c.name; }

class LostPortTest : public RxDrainTest, public ::testing::WithParamInterface<LostPortCase> {};

TEST_P(LostPortTest, UnderTheDrainPurgesAndReturns) {
  open(9600);
  CommLink->FLastResponse = "earlier";
  RxReadyEvent->reset();
  PacedController controller(pty);
  controller.schedule(0us, basicReply());
  controller.deliverDue();
  host.onEvents = [&](int run) {
    if (run != 3) return;
    if (GetParam().deviceGone)
      pty.closeMaster();
    else
      CommLink->ClosePort();
  };

  WMCommRxChar(host, controller);

  EXPECT_TRUE(host.handedOn.empty());
  EXPECT_EQ(CommLink->FLastResponse, "earlier");
  EXPECT_FALSE(RxReadyEvent->isSet());
  // Gone is not closed: that port stays open until it is reopened.
  EXPECT_EQ(CommHandle != nullptr, GetParam().deviceGone);
}

INSTANTIATE_TEST_SUITE_P(Ends, LostPortTest,
                         ::testing::Values(LostPortCase{"PortClosed", false}, LostPortCase{"DeviceGone", true}),
                         [](const auto& info) { return std::string(info.param.name); });
