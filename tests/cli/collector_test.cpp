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

// The reply in `pieces` pieces, `gap` apart, as an adapter that holds bytes back delivers it.
std::vector<Arrival> inPieces(const Bytes& reply, std::size_t pieces, microseconds gap) {
  std::vector<Arrival> arrivals;
  const std::size_t size = (reply.size() + pieces - 1) / pieces;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t from = i * size, to = std::min(reply.size(), from + size);
    arrivals.push_back({gap * static_cast<long>(i), Bytes(reply.begin() + static_cast<long>(from),
                                                          reply.begin() + static_cast<long>(to))});
  }
  return arrivals;
}

struct CollectCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::size_t takes;  // bytes of the arrivals, in order
  // When the reply ends after the last byte taken: 0 when complete, at that byte.
  microseconds ends;
  cli::Failure readerFails = cli::Failure::None;
  std::chrono::milliseconds byteTimeout = commlink::OwedBytesTimeout;
};
void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.name; }

class CollectorTest : public ::testing::TestWithParam<CollectCase> {
 protected:
  void SetUp() override {
    CommLink = commlink::TCommTrm::Create(&target_, pty_.slavePath(), 9600, platform::Parity::None);
    ASSERT_NE(CommHandle, nullptr);
    CommLink->FByteTimeoutMs = static_cast<int>(GetParam().byteTimeout.count());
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
    EXPECT_EQ(host.text, commlink::FormatFrameText(arrived(c.takes)));
    EXPECT_EQ(host.at, controller.lastDelivery() + c.ends) << "the window";
  }

  // The reader on the same line: its own purge drops what the window left.
  {
    PacedController controller(pty_);
    scheduleOn(controller);
    cli::SerialBus::Settings settings{9600, platform::Parity::None, 1000ms, 0};
    settings.byteTimeout = c.byteTimeout;
    cli::SerialBus bus(CommHandle, settings, controller);
    const cli::Transaction t = bus.transact(1, kCommand);
    EXPECT_EQ(t.reply, arrived(c.takes));
    EXPECT_EQ(controller.elapsed(), controller.lastDelivery() + c.ends) << "the reader";
    EXPECT_EQ(t.failure, c.readerFails) << t.problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CollectorTest,
    ::testing::Values(
        CollectCase{"WholeAtOnce", {{0us, basicReply()}}, 111, 0us},
        CollectCase{"PacedAtTheBaudRateEndsAtItsLastByte",
                    [] {
                      std::vector<Arrival> bytes;
                      const Bytes reply = basicReply();
                      for (std::size_t i = 0; i < reply.size(); ++i)
                        bytes.push_back({microseconds(1042 * static_cast<long>(i)), {reply[i]}});
                      return bytes;
                    }(),
                    111, 0us},
        // A USB adapter's latency timer: 16 ms between bursts is no end of the reply.
        CollectCase{"HeldBackByAnAdapter",
                    {{0us, firstBytes(basicReply(), 64)}, {16ms, bytesFrom(basicReply(), 64)}}, 111, 0us},
        // Pauses shorter than the byte time-out, each between pieces of a reply whose length
        // its request tells: read whole, ended at the last byte.
        CollectCase{"PiecesWith16msGaps", inPieces(basicReply(), 4, 16ms), 111, 0us},
        CollectCase{"PiecesWith19msGaps", inPieces(basicReply(), 4, 19ms), 111, 0us},
        CollectCase{"PiecesWith25msGaps", inPieces(basicReply(), 4, 25ms), 111, 0us},
        CollectCase{"PiecesWith40msGaps", inPieces(basicReply(), 4, 40ms), 111, 0us},
        CollectCase{"PiecesWith40msGapsUnderAByteTimeoutOf45ms", inPieces(basicReply(), 3, 40ms), 111, 0us,
                    cli::Failure::None, 45ms},
        // The byte time-out is the setting's: 40 ms is too long a pause under 30.
        CollectCase{"PiecesWith40msGapsUnderAByteTimeoutOf30msAreCut", inPieces(basicReply(), 4, 40ms), 28, 30ms,
                    cli::Failure::ShortReply, 30ms},
        CollectCase{"BadCrcEndsBySilence", {{0us, flipped(basicReply())}}, 111, 20ms, cli::Failure::CrcError},
        CollectCase{"TrailingBytesEndBySilence",
                    {{0us, [] {
                        Bytes b = withCrc({0x01, 0x03, 0x02, 0x00, 0x0A});
                        b.push_back(0xFF);
                        return b;
                      }()}},
                    8, 20ms, cli::Failure::CrcError},
        // Cut short on the wire: the bytes the count still owes get the byte time-out, more
        // than an adapter or a busy machine holds them back, and then the reply fails.
        CollectCase{"CutShort", {{0us, firstBytes(basicReply(), 55)}}, 55, 50ms, cli::Failure::ShortReply},
        CollectCase{"CutShortAfterTwoPieces",
                    {{0us, firstBytes(basicReply(), 30)}, {16ms, firstBytes(bytesFrom(basicReply(), 30), 25)}},
                    55, 50ms, cli::Failure::ShortReply},
        CollectCase{"RestAfterALongGap",
                    {{0us, firstBytes(basicReply(), 55)}, {300ms, bytesFrom(basicReply(), 55)}}, 55, 50ms,
                    cli::Failure::ShortReply},
        // Starts that are no valid start of the reply owe nothing: the silence ends them.
        CollectCase{"AnotherAddressCutShort", {{0us, Bytes{0x02, 0x03, 0x6A, 0x00, 0x01}}}, 5, 20ms,
                    cli::Failure::AddressMismatch},
        CollectCase{"AnotherByteCountCutShort", {{0us, Bytes{0x01, 0x03, 0x10, 0x00, 0x01}}}, 5, 20ms,
                    cli::Failure::ShortReply}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
