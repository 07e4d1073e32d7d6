// The reception drain on a real pty with a clock the test drives: which frame texts are handed
// on and when, replies ended by their length or by the silence, cut replies, a port lost under
// the drain, and what a held-back tick can see of a reply in progress.
#include "link/rx_drain.h"

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "tests/support/paced_controller.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using namespace commlink;
using namespace std::chrono_literals;
using commlink::rtu::withCrc;
using platform::Parity;
using std::chrono::microseconds;

using testsupport::PacedController;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const char* const kBasicRequest = "01 03 01 00 00 35";

Bytes basicReply() {
  Bytes bytes = {0x01, 0x03, 0x6A};
  for (int i = 0; i < 106; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return withCrc(bytes);
}

Bytes flippedCrc(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

class NullTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// A frame text handed on, and when.
struct HandedOn {
  std::string text;
  microseconds at;
  bool operator==(const HandedOn&) const = default;
};
void PrintTo(const HandedOn& h, std::ostream* os) { *os << "\"" << h.text << "\" at " << h.at.count() << "us"; }

class Host : public RxDrainHost {
 public:
  explicit Host(PacedController*& clock) : clock_(clock) {}
  void processPendingEvents() override {
    ++eventRuns;
    if (clock_) eventTimes.push_back(clock_->elapsed());
    if (onEvents) onEvents(eventRuns);
  }
  void processResponse() override {
    handedOn.push_back({CommLink->FLastResponse, clock_ ? clock_->elapsed() : 0us});
    inProgressWhileProcessing = replyInProgress();
  }
  void drainEnded() override { ++drainsEnded; }

  // The longest stretch of the clock's time in which no events ran.
  microseconds longestWithoutEvents() const {
    microseconds longest{0};
    for (std::size_t i = 1; i < eventTimes.size(); ++i) longest = std::max(longest, eventTimes[i] - eventTimes[i - 1]);
    return longest;
  }

  int eventRuns = 0;
  int drainsEnded = 0;
  bool inProgressWhileProcessing = false;
  std::vector<microseconds> eventTimes;
  std::function<void(int)> onEvents;
  std::vector<HandedOn> handedOn;

 private:
  PacedController*& clock_;
};

class RxDrainTest : public ::testing::Test {
 protected:
  void open(platform::BaudRate baud, Parity parity = Parity::None) {
    CommLink = TCommTrm::Create(&target_, pty.slavePath(), baud, parity);
    ASSERT_NE(CommHandle, nullptr);
    ASSERT_NE(RxReadyEvent, nullptr);
  }
  // The request the replies answer, as the window sends it; the controller does not read it.
  void ask(const std::string& request) {
    CommLink->SendFrame(request);
    ASSERT_EQ(pty.read(ParseFrameText(request).size() + 2).size(), ParseFrameText(request).size() + 2);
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
  PacedController* clock = nullptr;
  Host host{clock};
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

// How a reply ends: complete by its length and CRC, at its last byte, or by the silence after it.
enum class End { ByLength, BySilence };

struct ArrivalCase {
  const char* name;
  platform::BaudRate baud;
  Parity parity;
  const char* request;  // outstanding; empty: nothing was asked
  Bytes reply;
  microseconds gap;   // between bursts; 0: all at once
  std::size_t burst;  // bytes per burst
  End end;
};
void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalTest : public RxDrainTest, public ::testing::WithParamInterface<ArrivalCase> {};

// The reply is one frame text, byte for byte, handed on at its last byte when its length and
// CRC say it is whole, otherwise once the inter-frame silence has passed after it. Events run
// at every pass, and no wait between two looks at the queue lasts longer than DrainPause.
TEST_P(ArrivalTest, OneReplyIsOneFrameTextHandedOnWhenItEnds) {
  const ArrivalCase& c = GetParam();
  open(c.baud, c.parity);
  if (*c.request) ask(c.request);
  PacedController controller(pty);
  clock = &controller;
  controller.schedulePaced(0us, c.reply, c.gap, c.gap == 0us ? c.reply.size() : c.burst);
  controller.deliverDue();  // the first bytes have arrived: that is what raised the notification

  drainAll(controller);

  const microseconds lastByte = controller.lastDelivery();
  const microseconds expectedAt = lastByte + (c.end == End::BySilence ? interFrameSilence(c.baud, c.parity) : 0us);
  EXPECT_EQ(host.handedOn, (std::vector<HandedOn>{{FormatFrameText(c.reply), expectedAt}}));
  EXPECT_EQ(CommLink->FLastResponse, FormatFrameText(c.reply));
  EXPECT_LE(controller.longestWait(), microseconds{DrainPause});
  EXPECT_LE(host.longestWithoutEvents(), microseconds{DrainPause});
  EXPECT_FALSE(host.inProgressWhileProcessing);
  EXPECT_EQ(host.drainsEnded, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ArrivalTest,
    ::testing::Values(
        ArrivalCase{"SevenBytesInOneBlock", 9600, Parity::None, "01 03 01 00 00 01",
                    {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43}, 0us, 0, End::ByLength},
        ArrivalCase{"BasicBlockInOneBlock", 9600, Parity::None, kBasicRequest, basicReply(), 0us, 0, End::ByLength},
        ArrivalCase{"BasicBlockInUsbBursts", 9600, Parity::None, kBasicRequest, basicReply(), 16000us, 8,
                    End::ByLength},
        ArrivalCase{"BasicBlockPacedAt600Baud", 600, Parity::None, kBasicRequest, basicReply(), 16667us, 1,
                    End::ByLength},
        ArrivalCase{"BasicBlockPacedAt38400Baud", 38400, Parity::None, kBasicRequest, basicReply(), 261us, 1,
                    End::ByLength},
        ArrivalCase{"CoilsPacedAt1200BaudWithParity", 1200, Parity::Even, "01 01 00 00 00 04",
                    withCrc({0x01, 0x01, 0x01, 0x05}), 9167us, 1, End::ByLength},
        ArrivalCase{"SingleBytes16msApart", 9600, Parity::None, "01 03 01 12 00 01",
                    withCrc({0x01, 0x03, 0x02, 0x00, 0x0A}), 16000us, 1, End::ByLength},
        ArrivalCase{"ExceptionReply", 9600, Parity::None, kBasicRequest, withCrc({0x01, 0x83, 0x02}), 0us, 0,
                    End::ByLength},
        ArrivalCase{"WriteEcho", 9600, Parity::None, "01 05 00 02 FF 00",
                    withCrc({0x01, 0x05, 0x00, 0x02, 0xFF, 0x00}), 1042us, 1, End::ByLength},
        ArrivalCase{"BadCrcEndsBySilence", 9600, Parity::None, kBasicRequest, flippedCrc(basicReply()), 0us, 0,
                    End::BySilence},
        ArrivalCase{"BadCrcPacedAt600BaudEndsBySilence", 600, Parity::None, kBasicRequest,
                    flippedCrc(withCrc({0x01, 0x03, 0x02, 0x00, 0x0A})), 16667us, 1, End::BySilence},
        ArrivalCase{"TrailingBytesEndBySilence", 9600, Parity::None, "01 03 01 12 00 01",
                    [] {
                      Bytes bytes = withCrc({0x01, 0x03, 0x02, 0x00, 0x0A});
                      bytes.insert(bytes.end(), {0x00, 0xFF});
                      return bytes;
                    }(),
                    0us, 0, End::BySilence},
        ArrivalCase{"NothingAskedEndsBySilence", 1200, Parity::None, "", withCrc({0x01, 0x03, 0x02, 0x00, 0x0A}),
                    8334us, 1, End::BySilence}),
    [](const auto& info) { return std::string(info.param.name); });

// Two replies with a silence between them longer than the inter-frame silence stay two, also
// when neither can be judged by its length.
TEST_F(RxDrainTest, RepliesSeparatedBySilenceStayApart) {
  open(9600);
  PacedController controller(pty);
  clock = &controller;
  const Bytes first = {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43};
  const Bytes second = withCrc({0x01, 0x01, 0x01, 0x05});
  controller.schedule(0us, first);
  controller.schedule(100ms, second);
  controller.deliverDue();
  drainAll(controller);
  EXPECT_EQ(host.handedOn,
            (std::vector<HandedOn>{{FormatFrameText(first), 20ms}, {FormatFrameText(second), 120ms}}));
}

// A reply paced byte by byte at the baud rate is slept through rather than waited for byte by
// byte: some 30 passes for its 111 bytes, not one a byte, events still at least every
// DrainPause, and it is handed on at its last byte all the same.
TEST_F(RxDrainTest, APacedReplyIsSleptThroughAndEndsAtItsLastByte) {
  open(9600);
  ask(kBasicRequest);
  PacedController controller(pty);
  clock = &controller;
  controller.schedulePaced(0us, basicReply(), rtu::characterTime(9600, false));
  controller.deliverDue();
  drainAll(controller);
  EXPECT_EQ(host.handedOn, (std::vector<HandedOn>{{FormatFrameText(basicReply()), controller.lastDelivery()}}));
  EXPECT_GE(controller.sleeps(), 15);
  EXPECT_LE(host.eventRuns, 40);
  EXPECT_LE(controller.longestWait(), microseconds{DrainPause});
  EXPECT_LE(host.longestWithoutEvents(), microseconds{DrainPause});
}

// Bytes that come one or a few at a time but further apart than their wire time have been
// held back (an adapter's latency timer): each arrival is waited for on the line, never slept
// through, since the rest may already be on its way.
TEST_F(RxDrainTest, BytesHeldBackAreWaitedForOnTheLine) {
  for (const std::size_t burst : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    SCOPED_TRACE(burst);
    open(9600);
    ask(kBasicRequest);
    PacedController controller(pty);
    clock = &controller;
    host.handedOn.clear();
    controller.schedulePaced(0us, basicReply(), 4ms, burst);
    controller.deliverDue();
    drainAll(controller);
    EXPECT_EQ(host.handedOn, (std::vector<HandedOn>{{FormatFrameText(basicReply()), controller.lastDelivery()}}));
    EXPECT_EQ(controller.sleeps(), 0);
    clock = nullptr;
    ResetLinkStateForTesting();
  }
}

// A paced reply that stops half-way is no longer slept through: the rest is waited for on
// the line, and the reply ends at the byte time-out after the pass that took its last byte,
// no more than a sleep (DrainPause) after that byte came.
TEST_F(RxDrainTest, APacedReplyCutShortEndsAtTheByteTimeout) {
  open(9600);
  ask(kBasicRequest);
  PacedController controller(pty);
  clock = &controller;
  const Bytes reply = basicReply();
  controller.schedulePaced(0us, Bytes(reply.begin(), reply.begin() + 55), rtu::characterTime(9600, false));
  controller.deliverDue();
  drainAll(controller);
  ASSERT_EQ(host.handedOn.size(), 1u);
  EXPECT_EQ(host.handedOn[0].text, FormatFrameText(Bytes(reply.begin(), reply.begin() + 55)));
  const microseconds timeout = std::chrono::milliseconds(CommLink->FByteTimeoutMs);
  EXPECT_GE(host.handedOn[0].at, controller.lastDelivery() + timeout);
  EXPECT_LE(host.handedOn[0].at, controller.lastDelivery() + timeout + microseconds{DrainPause});
  EXPECT_GE(controller.sleeps(), 5);
}

TEST_F(RxDrainTest, RealClockCollectsAReply) {
  open(9600);
  ask("01 03 01 00 00 01");
  const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x0A, 0x38, 0x43};
  pty.write(reply);
  ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() == 7; }));
  WMCommRxChar(host);
  ASSERT_EQ(host.handedOn.size(), 1u);
  EXPECT_EQ(host.handedOn[0].text, "01 03 02 00 0A 38 43");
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
  EXPECT_EQ(host.drainsEnded, 1);
}

// A request sent from the events in the middle of a paced reply: the drain hands on at once
// what it had taken, and the answer to the new request is a drain of its own.
TEST_F(RxDrainTest, RequestSentDuringTheDrainCutsTheReply) {
  open(9600);
  ask(kBasicRequest);
  PacedController controller(pty);
  clock = &controller;
  controller.schedulePaced(0us, basicReply(), 1042us);
  controller.deliverDue();
  const Bytes nextReply = withCrc({0x01, 0x03, 0x02, 0x00, 0x0B});
  std::size_t takenBeforeTheCut = 0;
  microseconds cutAt{0};
  host.onEvents = [&](int) {
    // What the drain has taken: every byte delivered but those still in the queue.
    const std::size_t taken = controller.delivered() - static_cast<std::size_t>(CommHandle->bytesWaiting());
    if (taken < 20 || takenBeforeTheCut != 0) return;
    takenBeforeTheCut = taken;
    cutAt = controller.elapsed();
    CommLink->SendFrame("01 03 01 05 00 01");
    pty.write(nextReply);
    ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() >= 1; }));
  };

  WMCommRxChar(host, controller);

  const Bytes reply = basicReply();
  const Bytes taken(reply.begin(), reply.begin() + static_cast<long>(takenBeforeTheCut));
  EXPECT_EQ(host.handedOn, (std::vector<HandedOn>{{FormatFrameText(taken), cutAt}}));
  EXPECT_EQ(CommLink->FLastRequest, "01 03 01 05 00 01");
  EXPECT_EQ(pty.read(8), withCrc({0x01, 0x03, 0x01, 0x05, 0x00, 0x01}));

  host.onEvents = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] { return CommHandle->bytesWaiting() == 7; }));
  WMCommRxChar(host, controller);
  ASSERT_EQ(host.handedOn.size(), 2u);
  EXPECT_EQ(host.handedOn.back().text, FormatFrameText(nextReply));
}

// What a tick that falls during the events can tell: a reply is in progress from the first
// pass on, until more bytes have come than any frame holds.
TEST_F(RxDrainTest, AReplyIsInProgressWhileTheDrainRunsUpToTheLongestFrame) {
  open(38400);
  PacedController controller(pty);
  clock = &controller;
  Bytes noise(commlink::rtu::kLongestFrame + 20);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7 + 1);
  controller.schedulePaced(0us, noise, 261us);
  controller.deliverDue();
  // In progress or not: the fewest and the most bytes taken by then.
  std::map<bool, std::pair<std::size_t, std::size_t>> takenWhile;
  host.onEvents = [&](int) {
    // What the drain has taken: every byte delivered but those still in the queue.
    const std::size_t taken = controller.delivered() - static_cast<std::size_t>(CommHandle->bytesWaiting());
    auto [at, fresh] = takenWhile.try_emplace(replyInProgress(), taken, taken);
    (void)fresh;
    at->second.first = std::min(at->second.first, taken);
    at->second.second = std::max(at->second.second, taken);
  };

  EXPECT_FALSE(replyInProgress());
  drainAll(controller);
  EXPECT_FALSE(replyInProgress());

  ASSERT_EQ(takenWhile.count(true), 1u);
  ASSERT_EQ(takenWhile.count(false), 1u);
  EXPECT_EQ(takenWhile[true].first, 0u);
  EXPECT_EQ(takenWhile[true].second, commlink::rtu::kLongestFrame);
  EXPECT_EQ(takenWhile[false].first, commlink::rtu::kLongestFrame + 1);
  ASSERT_EQ(host.handedOn.size(), 1u);
  EXPECT_EQ(host.handedOn[0].text, FormatFrameText(noise));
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
  ask(kBasicRequest);
  CommLink->FLastResponse = "earlier";
  RxReadyEvent->reset();
  PacedController controller(pty);
  clock = &controller;
  controller.schedulePaced(0us, basicReply(), 1042us);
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
  EXPECT_EQ(host.drainsEnded, 1);
  // Gone is not closed: that port stays open until it is reopened.
  EXPECT_EQ(CommHandle != nullptr, GetParam().deviceGone);
}

INSTANTIATE_TEST_SUITE_P(Ends, LostPortTest,
                         ::testing::Values(LostPortCase{"PortClosed", false}, LostPortCase{"DeviceGone", true}),
                         [](const auto& info) { return std::string(info.param.name); });
