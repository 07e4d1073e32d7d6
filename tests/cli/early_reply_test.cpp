// capctl-read's bus on a line with wire time: bytes that come before the request could have
// reached the controller are dropped and counted unsolicited, and the reply after them is
// taken; on a pty, which carries a request at once, an instant reply is the answer. On a line
// without timing, bytes that can begin no reply are skipped and counted as well.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "cli/bus.h"
#include "link/rtu_frame.h"
#include "link/network_line.h"
#include "link/serial_line.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const Bytes kReply = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0x0A, 0x0B, 0x00, 0x14});
// A reply to another request: what a late answer to the one before looks like.
const Bytes kStale = commlink::rtu::withCrc({0x01, 0x03, 0x02, 0x00, 0x07});

struct EarlyCase {
  const char* name;
  bool wire;                 // the pty counts as a wire
  bool replyAfterWireTime;   // the controller sends kReply once the request is on the wire
  cli::Failure failure;
  std::size_t early;
};
void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class EarlyReceptions : public ::testing::TestWithParam<EarlyCase> {
 protected:
  void TearDown() override { commlink::setPtyHasWireTimeForTesting(false); }
};

// At 600 baud the 8-byte request takes 133 ms on a wire; the controller answers the moment it
// has the request: with kReply, or with kStale and kReply 300 ms later.
TEST_P(EarlyReceptions, AreDroppedOnAWireAndTheReplyAfterThemIsTaken) {
  const EarlyCase& c = GetParam();
  commlink::setPtyHasWireTimeForTesting(c.wire);
  testsupport::PtyPair pty;
  auto line = commlink::openSerialLine(pty.slavePath(), 600, platform::Parity::None);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->hasWireTime(), c.wire);
  cli::SerialBus::Settings settings;
  settings.baud = 600;
  settings.timeout = 1000ms;
  cli::SerialBus bus(line, settings);

  std::thread controller([&] {
    if (pty.read(8).size() != 8) return;
    pty.write(c.replyAfterWireTime ? kStale : kReply);
    if (!c.replyAfterWireTime) return;
    std::this_thread::sleep_for(300ms);
    pty.write(kReply);
  });
  const cli::Transaction t = bus.transact(1, "03 01 00 00 02");
  controller.join();

  EXPECT_EQ(t.failure, c.failure) << t.problem;
  if (c.failure == cli::Failure::None) {
    EXPECT_EQ(t.reply, kReply);
  }
  EXPECT_EQ(bus.earlyReceptions(), c.early);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EarlyReceptions,
    ::testing::Values(EarlyCase{"InstantReplyOnAPtyIsTheAnswer", false, false, cli::Failure::None, 0},
                      EarlyCase{"StaleFrameOnAWireIsDroppedAndTheReplyTaken", true, true, cli::Failure::None, 1},
                      // On a real wire no answer can come so soon: it is no answer.
                      EarlyCase{"InstantAnswerOnAWireOnlyIsNoReply", true, false, cli::Failure::NoReply, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Over socket:// the noise before the reply is one stray reception; the reply is still taken,
// and the report's unsolicited figure takes the count from there.
TEST(StrayReceptions, NoiseBeforeAReplyOverTcpIsSkippedCountedAndTheReplyTaken) {
  testsupport::LoopbackListener listener;
  std::thread controller([&] {
    const int fd = listener.accept();
    if (fd < 0) return;
    std::uint8_t request[8];
    std::size_t got = 0;
    while (got < sizeof request) {
      const ssize_t n = ::read(fd, request + got, sizeof request - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    Bytes noise = {0xFF, 0x00, 0x55};
    noise.insert(noise.end(), kReply.begin(), kReply.end());
    if (got == sizeof request) (void)!::write(fd, noise.data(), noise.size());
    ::usleep(200'000);
    ::close(fd);
  });
  auto line = commlink::openNetworkLine(listener.url(), 2000ms);
  ASSERT_NE(line, nullptr);
  cli::SerialBus::Settings settings;
  settings.timeout = 2000ms;
  cli::SerialBus bus(line, settings);
  const cli::Transaction t = bus.transact(1, "03 01 00 00 02");
  controller.join();
  EXPECT_EQ(t.failure, cli::Failure::None) << t.problem;
  EXPECT_EQ(t.reply, kReply);
  EXPECT_EQ(bus.strayReceptions(), 1u);
}

}  // namespace
