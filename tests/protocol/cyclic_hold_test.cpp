// The cyclic tick and a button's request against a reply in progress: held while the reply
// arrives, sent once the drain has ended (the button's first, which drops the held tick); and
// the interval that is shorter than one exchange.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rx_drain.h"
#include "protocol/protocol_testing.h"
#include "protocol/requests.h"
#include "settings/settings_testing.h"
#include "tests/protocol/fake_main_face.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using namespace protocol;
using testsupport::FakeMainFace;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

Bytes onWire(const std::string& frameText) { return commlink::rtu::withCrc(commlink::ParseFrameText(frameText)); }

Bytes basicReply() {
  Bytes bytes = {0x01, 0x03, 0x6A};
  for (int i = 0; i < 106; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return commlink::rtu::withCrc(bytes);
}

class NullTarget : public commlink::RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// What the operator and the timer do while the drain runs its events.
enum class Action { Tick, Button, Press };

// The window's side of the drain: the actions at the first look at the events, and at the
// drain's end what waited, as the window sends it: a button's request, else the held tick.
class WindowHost : public commlink::RxDrainHost {
 public:
  WindowHost(FakeMainFace& face, std::function<void()> actions) : face_(face), actions_(std::move(actions)) {}
  void processPendingEvents() override {
    if (runs_++ == 0) actions_();
  }
  void processResponse() override { handedOn.push_back(commlink::CommLink->FLastResponse); }
  void drainEnded() override {
    if (!sendWaitingRequest(face_)) sentHeldTick = sendHeldTick(face_);
  }

  std::vector<std::string> handedOn;
  bool sentHeldTick = false;

 private:
  FakeMainFace& face_;
  std::function<void()> actions_;
  int runs_ = 0;
};

class CyclicHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProtocolStateForTesting();
    dir_ = fs::temp_directory_path() / ("cyclic_hold_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    settings::setSettingsPathForTesting((dir_ / "default.ini").string());
    std::ofstream(dir_ / "default.ini") << "[Auto]\nblank=1\n";
    commlink::CommLink = commlink::TCommTrm::Create(&target_, controller.slavePath(), 9600, platform::Parity::None);
    ASSERT_NE(commlink::CommHandle, nullptr);
    RzBitBtn16Click(CyclicStoppedCaption, "001");
  }
  void TearDown() override {
    commlink::ResetLinkStateForTesting();
    settings::setSettingsPathForTesting("");
    fs::remove_all(dir_);
    ResetProtocolStateForTesting();
  }

  // The cyclic request has left and the whole reply to it waits in the queue.
  void replyArrives() {
    Timer1Timer(face);
    ASSERT_EQ(controller.read(8), onWire("01 03 01 00 00 35"));
    controller.write(basicReply());
    ASSERT_TRUE(testsupport::waitUntil([] { return commlink::CommHandle->bytesWaiting() == 111; }));
  }

  void run(Action action) {
    switch (action) {
      case Action::Tick: Timer1Timer(face); break;
      case Action::Button: sendCatalogueCommand(face, "RzBitBtn7"); break;
      case Action::Press: RzBitBtn16Click(CyclicRunningCaption, "001"); break;
    }
  }

  NullTarget target_;
  testsupport::PtyPair controller;
  FakeMainFace face;
  fs::path dir_;
};

struct HoldCase {
  const char* name;
  std::vector<Action> duringTheReply;
  bool replyHandedOn;                   // whole; or nothing, cut before the drain took a byte
  std::vector<const char*> sentDuring;  // the requests that left while the drain ran
  bool heldTickSent;                    // at the drain's end
  const char* buttonAtTheEnd = nullptr;  // the button's request, sent at the drain's end
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HeldTickTest : public CyclicHoldTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HeldTickTest, WaitsForTheReplyToEnd) {
  const HoldCase& c = GetParam();
  replyArrives();
  WindowHost host(face, [&] {
    for (Action action : c.duringTheReply) run(action);
    EXPECT_TRUE(commlink::replyInProgress());
  });

  commlink::WMCommRxChar(host);

  // On the line: what left while the drain ran, then what its end sent.
  for (const char* request : c.sentDuring) {
    const Bytes expected = onWire(request);
    EXPECT_EQ(controller.read(expected.size()), expected) << request;
  }

  EXPECT_EQ(host.handedOn, c.replyHandedOn ? std::vector<std::string>{commlink::FormatFrameText(basicReply())}
                                           : std::vector<std::string>{});
  EXPECT_EQ(host.sentHeldTick, c.heldTickSent);
  if (c.buttonAtTheEnd) {
    const Bytes expected = onWire(c.buttonAtTheEnd);
    EXPECT_EQ(controller.read(expected.size()), expected) << c.buttonAtTheEnd;
  }
  EXPECT_FALSE(requestWaiting());
  // The face learns of each cyclic request that left: the one before the reply, and the held
  // tick's.
  EXPECT_EQ(face.cyclicRequests.size(), c.heldTickSent ? 2u : 1u);
  if (c.heldTickSent) {
    EXPECT_EQ(controller.read(8), onWire("01 03 01 00 00 35"));
  }
  EXPECT_TRUE(controller.readAvailable().empty());
  EXPECT_FALSE(sendHeldTick(face)) << "a held tick is sent once";
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, HeldTickTest,
    ::testing::Values(HoldCase{"TickIsHeldAndSentAfterTheReply", {Action::Tick}, true, {}, true},
                      HoldCase{"TwoTicksSendOnce", {Action::Tick, Action::Tick}, true, {}, true},
                      // Not sent into the reply: it leaves after it, and has the line then.
                      HoldCase{"ButtonWaitsForTheReplyAndTheHeldTickIsDropped",
                               {Action::Tick, Action::Button},
                               true,
                               {},
                               false,
                               "01 01 00 00 00 04"},
                      HoldCase{"ButtonAloneWaitsForTheReply", {Action::Button}, true, {}, false, "01 01 00 00 00 04"},
                      HoldCase{"StoppingTheCycleDropsTheHeldTick", {Action::Tick, Action::Press}, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside a drain a tick goes out at once, as it always has.
TEST_F(CyclicHoldTest, TickOutsideAReplyIsSentAtOnce) {
  EXPECT_FALSE(commlink::replyInProgress());
  Timer1Timer(face);
  EXPECT_EQ(controller.read(8), onWire("01 03 01 00 00 35"));
  EXPECT_EQ(face.pendingEventRuns, 1);
  EXPECT_FALSE(sendHeldTick(face));
}

// A reply whose first bytes wait for their drain to begin is arriving too: the tick that falls
// then waits for that drain to end.
TEST_F(CyclicHoldTest, TickWhileTheReplyWaitsForItsDrainIsHeldUntilTheDrainEnds) {
  replyArrives();
  ASSERT_TRUE(commlink::replyWaiting());
  Timer1Timer(face);
  EXPECT_TRUE(controller.readAvailable().empty());
  EXPECT_EQ(face.pendingEventRuns, 1) << "only the tick of replyArrives ran the events";

  WindowHost host(face, [] {});
  commlink::WMCommRxChar(host);
  EXPECT_EQ(host.handedOn, std::vector<std::string>{commlink::FormatFrameText(basicReply())});
  EXPECT_TRUE(host.sentHeldTick);
  EXPECT_EQ(controller.read(8), onWire("01 03 01 00 00 35"));
}

// A reply whole by its length ends its drain at its last byte: a tick or a button's request
// then waits for the silence after it, which is what tells the controller the frames apart.
TEST_F(CyclicHoldTest, ARequestRightAfterAReplyWaitsForTheSilence) {
  replyArrives();
  WindowHost host(face, [] {});
  commlink::WMCommRxChar(host);
  ASSERT_EQ(host.handedOn.size(), 1u);
  ASSERT_GT(commlink::lineQuietIn(), std::chrono::microseconds::zero());
  EXPECT_TRUE(lineReceiving());
  Timer1Timer(face);
  sendCatalogueCommand(face, "RzBitBtn7");
  EXPECT_TRUE(controller.readAvailable().empty());
  EXPECT_TRUE(mustWaitForQuiet());

  ASSERT_TRUE(testsupport::waitUntil([] { return commlink::lineQuietIn() == std::chrono::microseconds::zero(); }));
  EXPECT_FALSE(mustWaitForQuiet());
  EXPECT_TRUE(sendWaitingRequest(face));
  EXPECT_EQ(controller.read(8), onWire("01 01 00 00 00 04"));
  EXPECT_FALSE(sendHeldTick(face)) << "the button's request has the line";
}

// Should no drain come for the waiting bytes, the next tick goes out all the same.
TEST_F(CyclicHoldTest, WaitingBytesHoldOneTickOnly) {
  replyArrives();
  Timer1Timer(face);
  EXPECT_TRUE(controller.readAvailable().empty());
  Timer1Timer(face);
  EXPECT_EQ(controller.read(8), onWire("01 03 01 00 00 35"));
  EXPECT_FALSE(commlink::replyWaiting()) << "the request purged what was waiting";
  EXPECT_FALSE(sendHeldTick(face));
}

struct ExchangeCase {
  const char* name;
  platform::BaudRate baud;
  platform::Parity parity;
  int intervalMs;
  bool shorter;
};
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class ExchangeTimeTest : public CyclicHoldTest, public ::testing::WithParamInterface<ExchangeCase> {};

// One exchange is 8 + 111 characters: 10 bits each, 11 with a parity bit.
TEST_P(ExchangeTimeTest, IntervalAgainstOneExchange) {
  commlink::CommLink->FBaudRate = GetParam().baud;
  commlink::CommLink->FParity = GetParam().parity;
  EXPECT_EQ(intervalShorterThanExchange(GetParam().intervalMs), GetParam().shorter);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExchangeTimeTest,
    ::testing::Values(ExchangeCase{"At600BaudOneSecondIsShort", 600, platform::Parity::None, 1000, true},
                      ExchangeCase{"At1200BaudOneSecondIsEnough", 1200, platform::Parity::None, 1000, false},
                      ExchangeCase{"At1200BaudWithParityOneSecondIsShort", 1200, platform::Parity::Even, 1000, true},
                      ExchangeCase{"At9600BaudOneSecondIsEnough", 9600, platform::Parity::None, 1000, false},
                      ExchangeCase{"At9600BaudATenthIsShort", 9600, platform::Parity::None, 100, true},
                      ExchangeCase{"At38400BaudATenthIsEnough", 38400, platform::Parity::None, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeTime, WithoutAPortObjectNothingIsShort) {
  commlink::ResetLinkStateForTesting();
  EXPECT_FALSE(intervalShorterThanExchange(1));
}

}  // namespace
