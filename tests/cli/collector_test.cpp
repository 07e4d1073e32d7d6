// The one frame collector under both masters: the window's drain and capctl-read's bus take
// the same reply off the same line, on a clock the test drives, and end it at the same moment.
#include <gtest/gtest.h>

#include "cli/bus.h"
#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "link/rx_drain.h"
#include "tests/support/paced_controller.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using commlink::CommHandle;
using commlink::CommLink;
using commlink::rtu::withCrc;
using std::chrono::microseconds;
using testsupport::PacedController;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kCommand = "03 01 00 00 35";  // the basic block from address 1

Bytes basicReply() {
  Bytes bytes = {0x01, 0x03, 0x6A};
  for (int i = 0; i < 106; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return withCrc(bytes);
}
Bytes flipped(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}
Bytes firstBytes(const Bytes& frame, std::size_t n) { return Bytes(frame.begin(), frame.begin() + static_cast<long>(n)); }
Bytes bytesFrom(const Bytes& frame, std::size_t n) { return Bytes(frame.begin() + static_cast<long>(n), frame.end()); }

class NullTarget : public commlink::RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// The window's side: the frame text handed on, and when on the controller's clock.
class Host : public commlink::RxDrainHost {
 public:
  explicit Host(PacedController& clock) : clock_(clock) {}
  void processPendingEvents() override {}
  void processResponse() override {
    text = CommLink->FLastResponse;
    at = clock_.elapsed();
  }
  std::string text;
  microseconds at{-1};

 private:
  PacedController& clock_;
};

struct Arrival {
  microseconds at;
  Bytes bytes;
};

struct CollectCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::size_t windowTakes;  // bytes of the arrivals, in order
  std::size_t readerTakes;
  // When each ends, after the last byte it took: 0 when the reply ended complete.
  microseconds windowEnds;
  microseconds readerEnds;
};
void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.name; }

class CollectorTest : public ::testing::TestWithParam<CollectCase> {
 protected:
  void SetUp() override {
    CommLink = commlink::TCommTrm::Create(&target_, pty_.slavePath(), 9600, platform::Parity::None);
    ASSERT_NE(CommHandle, nullptr);
  }
  void TearDown() override { commlink::ResetLinkStateForTesting(); }

  void scheduleOn(PacedController& controller) const {
    for (const Arrival& a : GetParam().arrivals) controller.schedule(a.at, a.bytes);
  }
  Bytes arrived(std::size_t n) const {
    Bytes all;
    for (const Arrival& a : GetParam().arrivals) all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    return firstBytes(all, n);
  }

  NullTarget target_;
  testsupport::PtyPair pty_;
};

TEST_P(CollectorTest, BothMastersTakeTheSameReplyAndEndItAlike) {
  const CollectCase& c = GetParam();
  // The window: its request sent, the drain raised by the first bytes.
  {
    PacedController controller(pty_);
    scheduleOn(controller);
    CommLink->SendFrame("01 " + std::string(kCommand));
    ASSERT_EQ(pty_.read(8).size(), 8u);
    controller.advanceToNext();
    Host host(controller);
    commlink::WMCommRxChar(host, controller);
    EXPECT_EQ(host.text, commlink::FormatFrameText(arrived(c.windowTakes)));
    EXPECT_EQ(host.at, controller.lastDelivery() + c.windowEnds) << "the window";
  }

  // The reader on the same line: its own purge drops what the window left.
  {
    PacedController controller(pty_);
    scheduleOn(controller);
    cli::SerialBus bus(CommHandle, {9600, platform::Parity::None, 1000ms, 0}, controller);
    const cli::Transaction t = bus.transact(1, kCommand);
    EXPECT_EQ(t.reply, arrived(c.readerTakes));
    EXPECT_EQ(controller.elapsed(), controller.lastDelivery() + c.readerEnds) << "the reader";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CollectorTest,
    ::testing::Values(
        CollectCase{"WholeAtOnce", {{0us, basicReply()}}, 111, 111, 0us, 0us},
        CollectCase{"PacedAtTheBaudRateEndsAtItsLastByte",
                    [] {
                      std::vector<Arrival> bytes;
                      const Bytes reply = basicReply();
                      for (std::size_t i = 0; i < reply.size(); ++i)
                        bytes.push_back({microseconds(1042 * static_cast<long>(i)), {reply[i]}});
                      return bytes;
                    }(),
                    111, 111, 0us, 0us},
        // A USB adapter's latency timer: 16 ms between bursts is no end of the reply.
        CollectCase{"HeldBackByAnAdapter",
                    {{0us, firstBytes(basicReply(), 64)}, {16ms, bytesFrom(basicReply(), 64)}},
                    111, 111, 0us, 0us},
        CollectCase{"BadCrcEndsBySilence", {{0us, flipped(basicReply())}}, 111, 111, 20ms, 20ms},
        CollectCase{"TrailingBytesEndBySilence",
                    {{0us, [] {
                        Bytes b = withCrc({0x01, 0x03, 0x02, 0x00, 0x0A});
                        b.push_back(0xFF);
                        return b;
                      }()}},
                    8, 8, 20ms, 20ms},
        // Cut short on the wire: the window gives the bytes the count still owes 50 ms, more
        // than an adapter or a busy machine holds them back; the reader waits its time-out.
        CollectCase{"CutShort", {{0us, firstBytes(basicReply(), 55)}}, 55, 55, 50ms, 1000ms},
        // The same 300 ms later: the window has handed on its part (the monitor says
        // "partial" or "short"), the reader is still waiting for it.
        CollectCase{"RestAfterALongGap",
                    {{0us, firstBytes(basicReply(), 55)}, {300ms, bytesFrom(basicReply(), 55)}},
                    55, 111, 50ms, 0us}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
