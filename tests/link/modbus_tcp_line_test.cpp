// Modbus TCP and RTU over TCP below the seam: the MBAP frames a scripted peer sends, good and
// bad, as the frame collector takes them; and connections made and dropped a thousand times.
#include "link/modbus_tcp_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "link/frame_collector.h"
#include "link/mbap_frame.h"
#include "link/network_line.h"
#include "link/rtu_frame.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

using namespace commlink;
using Bytes = std::vector<std::uint8_t>;
using testsupport::LoopbackListener;

namespace {

// Address 1, two holding registers from 0x0100, and the controller's answer to it.
const Bytes kRequest = rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x02});
// Function 3, a byte count of 4 and the two registers 0x000A and 0x000B, with neither address nor
// CRC.
const Bytes kPdu = {0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B};
// Address 1, the six PDU bytes and a CRC make nine bytes. The collector hands replies over in this
// RTU form for Modbus TCP as well, so both schemes are compared with it.
const Bytes kReply = mbap::toRtu(1, kPdu);

// `a` is taken by value, so a shared constant such as kGarbage can stand on the left and stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length field counts the unit id and the PDU: 7 for kPdu, which makes a frame of 13 bytes
// with the six header bytes before them. The bad cases override unit, protocol or length and leave
// the rest correct.
Bytes mbapFrame(std::uint16_t transaction, const Bytes& pdu, std::uint8_t unit = 1, std::uint16_t protocol = 0,
                std::optional<std::uint16_t> length = std::nullopt) {
  return mbap::frameOf({transaction, protocol, length.value_or(static_cast<std::uint16_t>(pdu.size() + 1)), unit}, pdu);
}

// What the peer sends once it has the request: pieces with a pause before each, then it
// keeps the connection open or hangs up.
struct Script {
  std::vector<Bytes> pieces;
  bool hangUp = false;
};

// A closed connection ends the wait early, since no more can come; the size is then checked again
// so that a short request still counts as failure. `bytes` may end up longer than `count`.
bool receiveAtLeast(int fd, Bytes& bytes, std::size_t count) {
  return testsupport::waitUntil([&] {
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes.size() >= count || n == 0;
  }) && bytes.size() >= count;
}

struct PeerCase {
  const char* name;
  const char* scheme;
  // The transaction id of the request in, the script out.
  std::function<Script(std::uint16_t)> script;
  CollectEnd end;
  Bytes reply;                       // what the collector hands over
  std::optional<rtu::Verdict> verdict;  // and the judge's word on it
  std::size_t unsolicitedAtLeast = 0;
  std::size_t unsolicitedAtMost = 0;
  // How long the collector waits for the reply and between its bytes: the flood's megabyte
  // takes longer than that to set aside under a sanitizer on a busy machine.
  std::chrono::milliseconds patience{1500};
};

class PeerTest : public ::testing::TestWithParam<PeerCase> {};

// A thread plays the peer while this one sends the request and collects the reply. The peer holds
// the connection until `done` is set; otherwise its hang-up would turn the cases that expect
// silence into lost lines.
TEST_P(PeerTest, TheCollectorTakesOnlyTheReplyAskedForAndCountsTheRest) {
  const PeerCase& c = GetParam();
  const bool mbapForm = std::string(c.scheme) == "modbus-tcp://";
  LoopbackListener listener;
  // Filled by the peer thread and read here only after join(), so it needs no lock.
  Bytes request;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const int fd = listener.accept();
    if (fd < 0) return;
    // A Modbus TCP request has 12 bytes, a 7-byte header and a 5-byte PDU; the raw form is the 8
    // bytes of kRequest with its CRC.
    if (receiveAtLeast(fd, request, mbapForm ? 12 : kRequest.size())) {
      // A reply must repeat the transaction id in the request's first two bytes. That id is known
      // only now, which is why each case holds a function and not finished bytes. The raw scripts
      // ignore the 0 they get.
      const Script script = c.script(mbapForm ? rtu::registerWord(request, 0) : 0);
      for (const Bytes& piece : script.pieces) {
        // The pause lets the collector take up one piece before the next is sent, so that split
        // frames really arrive in parts.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::size_t sent = 0;
        // One send may take only part of a piece, as with the flood's megabyte, so it goes on from
        // where the last one stopped.
        while (sent < piece.size()) {
          const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      if (!script.hangUp) testsupport::waitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    }
    ::close(fd);
  });

  ConnectError error;
  const std::string url = c.scheme + std::string("127.0.0.1:") + std::to_string(listener.port());
  std::shared_ptr<Line> line = openNetworkLine(url, std::chrono::seconds(5), &error);
  ASSERT_TRUE(line) << error.text;
  ASSERT_EQ(line->writeAll(kRequest.data(), kRequest.size()), kRequest.size());

  // Counts the bytes the collector reports as not belonging to the reply.
  struct Hooks : CollectHooks {
    std::size_t count = 0;
    void unsolicited(rtu::ByteView bytes) override { count += bytes.size(); }
  } hooks;
  CollectRules rules;
  rules.silence = rules.firstByte = rules.owedBytes = c.patience;
  rules.endAtLongest = true;
  Bytes reply;
  const CollectEnd end = collectReply(*line, systemDrainClock(), kRequest, rules, hooks, reply);
  // Must be set before join(): a peer that keeps its connection open would otherwise hold the test
  // until its 30-second limit.
  done = true;
  peer.join();

  if (mbapForm) {
    // The request as it went: transaction id, protocol 0, the length of unit id and PDU, the
    // address as the unit id, no CRC.
    ASSERT_EQ(request.size(), 12u);
    EXPECT_EQ(Bytes(request.begin() + 2, request.end()),
              (Bytes{0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x01, 0x00, 0x00, 0x02}));
  } else {
    EXPECT_EQ(request, kRequest) << "the serial bytes, unchanged";
  }
  EXPECT_EQ(end, c.end);
  EXPECT_EQ(reply, c.reply);
  if (c.verdict) {
    EXPECT_EQ(rtu::checkReply(kRequest, reply).verdict, *c.verdict);
  }
  EXPECT_GE(hooks.count, c.unsolicitedAtLeast);
  // With no upper bound given, the lower one serves as both: 4 and 0 demand exactly 4 bytes, 0 and
  // 0 demand none. With 7 and 13, at least the header of a rejected frame must be counted and at
  // most the whole frame.
  EXPECT_LE(hooks.count, std::max(c.unsolicitedAtLeast, c.unsolicitedAtMost));
}

const char* const kMbap = "modbus-tcp://";
const char* const kRaw = "socket://";
const Bytes kGarbage = {0x41, 0x54, 0x0D, 0x0A};  // a modem's "AT\r\n", which no header starts

// A declared length of 4 covers the unit id and 03 04 00, so the reply ends there and is judged
// Short against its byte count of 4; the three bytes left over may be counted. A length of 20
// promises 26 bytes in all, of which 13 come, so nothing is handed over. An answer from address 2
// is set aside in Modbus TCP, but over raw RTU it is handed over and judged AddressMismatch.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerTest,
    ::testing::Values(
        PeerCase{"WholeReply", kMbap, [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu)}}; },
                 CollectEnd::Complete, kReply, rtu::Verdict::Ok},
        PeerCase{"SplitAcrossSegments", kMbap,
                 [](std::uint16_t t) {
                   const Bytes f = mbapFrame(t, kPdu);
                   // The cuts fall inside the protocol id and two bytes into the PDU, so neither
                   // the header nor the body arrives whole.
                   return Script{{Bytes(f.begin(), f.begin() + 3), Bytes(f.begin() + 3, f.begin() + 9),
                                  Bytes(f.begin() + 9, f.end())}};
                 },
                 CollectEnd::Complete, kReply, rtu::Verdict::Ok},
        PeerCase{"GarbageBeforeTheFrameSkipped", kMbap,
                 [](std::uint16_t t) { return Script{{kGarbage + mbapFrame(t, kPdu)}}; }, CollectEnd::Complete,
                 kReply, rtu::Verdict::Ok, 4},
        PeerCase{"StaleTransactionSetAsideThenTheReply", kMbap,
                 [](std::uint16_t t) {
                   // The cast keeps the id at 16 bits: for a `t` of 0 the stale id is 0xFFFF. The
                   // stale frame is correct in all else, and its 13 bytes are set aside.
                   return Script{{mbapFrame(static_cast<std::uint16_t>(t - 1), kPdu), mbapFrame(t, kPdu)}};
                 },
                 CollectEnd::Complete, kReply, rtu::Verdict::Ok, 13},
        PeerCase{"UnitIdNotAsked", kMbap, [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 2)}}; },
                 CollectEnd::Nothing, {}, std::nullopt, 13},
        PeerCase{"ProtocolIdNotModbus", kMbap,
                 [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 1, 1)}}; }, CollectEnd::Nothing, {},
                 std::nullopt, 7, 13},
        PeerCase{"LengthBeyondAnyFrame", kMbap,
                 [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 1, 0, 0xFFFF)}}; }, CollectEnd::Nothing,
                 {}, std::nullopt, 7, 13},
        PeerCase{"LengthOfNoFunction", kMbap,
                 [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 1, 0, 1)}}; }, CollectEnd::Nothing, {},
                 std::nullopt, 7, 13},
        PeerCase{"LengthShorterThanThePduEndsTheReplyThere", kMbap,
                 [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 1, 0, 4)}}; }, CollectEnd::Framed,
                 mbap::toRtu(1, Bytes(kPdu.begin(), kPdu.begin() + 3)), rtu::Verdict::Short, 0, 3},
        PeerCase{"LengthLongerThanWhatComes", kMbap,
                 [](std::uint16_t t) { return Script{{mbapFrame(t, kPdu, 1, 0, 20)}}; }, CollectEnd::Nothing, {},
                 std::nullopt},
        PeerCase{"FrameCutByAClosedConnection", kMbap,
                 [](std::uint16_t t) {
                   const Bytes f = mbapFrame(t, kPdu);
                   // Nine of the 13 bytes come before the hang-up. The case expects a lost line
                   // with an empty reply, and the partial frame is not counted as unsolicited.
                   return Script{{Bytes(f.begin(), f.begin() + 9)}, true};
                 },
                 CollectEnd::LineLost, {}, std::nullopt},
        PeerCase{"SilentPeer", kMbap, [](std::uint16_t) { return Script{}; }, CollectEnd::Nothing, {},
                 std::nullopt},
        PeerCase{"FloodThenTheReply", kMbap,
                 [](std::uint16_t t) { return Script{{Bytes(1 << 20, 0xFF), mbapFrame(t, kPdu)}}; },
                 CollectEnd::Complete, kReply, rtu::Verdict::Ok, 1, 1 << 20, std::chrono::seconds(20)},
        PeerCase{"RtuGarbageBeforeTheFrameSkipped", kRaw,
                 [](std::uint16_t) { return Script{{Bytes{0x00, 0xFF, 0x41} + kReply}}; }, CollectEnd::Complete,
                 kReply, rtu::Verdict::Ok, 3},
        PeerCase{"RtuSplitAcrossSegments", kRaw,
                 [](std::uint16_t) {
                   // The first piece is the address byte alone.
                   return Script{{Bytes(kReply.begin(), kReply.begin() + 1), Bytes(kReply.begin() + 1, kReply.end())}};
                 },
                 CollectEnd::Complete, kReply, rtu::Verdict::Ok},
        PeerCase{"RtuAnotherControllerStaysItsReply", kRaw,
                 [](std::uint16_t) { return Script{{kGarbage + mbap::toRtu(2, kPdu)}}; }, CollectEnd::Complete,
                 mbap::toRtu(2, kPdu), rtu::Verdict::AddressMismatch, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MbapFrame, AnRtuFrameGoesOutWithoutItsCrcAndComesBackWithIt) {
  // The length 7 is the unit id and the six PDU bytes; the address becomes the unit id and the CRC
  // is dropped.
  EXPECT_EQ(mbap::fromRtu(0x1234, kReply), (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x07, 0x01} + kPdu));
  Bytes broken = kReply;
  broken.back() ^= 1;
  EXPECT_TRUE(mbap::fromRtu(1, broken).empty()) << "a frame whose CRC does not hold is not sent";
  // Three bytes cannot hold an address, a function and a two-byte CRC, so nothing is made of them.
  EXPECT_TRUE(mbap::fromRtu(1, Bytes{0x01, 0x03, 0x00}).empty());
}

// What is left of the process's descriptors and memory after many connections.
std::size_t openDescriptors() {
  // The count includes the entries "." and ".." and the descriptor opendir itself uses. They are
  // the same in every call, so only the comparison of two counts has a meaning.
  std::size_t count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++count;
    ::closedir(d);
  }
  return count;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    // Skips the rest of a line that is not wanted, using `key` as scratch space. If VmRSS is not
    // found the result is 0.
    std::getline(status, key);
  }
  return 0;
}

class ConnectDropTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConnectDropTest, AThousandConnectionsMadeAndDroppedLeaveNoDescriptorOrMemoryBehind) {
  const bool mbapForm = std::string(GetParam()) == kMbap;
  LoopbackListener listener(0, 64);
  constexpr int kCycles = 1000;
  std::thread peer([&] {
    // Answers each connection's request, then hangs up: the master finds its line gone.
    for (int i = 0; i < kCycles + 1; ++i) {
      const int fd = listener.accept();
      if (fd < 0) return;
      Bytes request;
      if (receiveAtLeast(fd, request, mbapForm ? 12 : kRequest.size())) {
        const Bytes reply = mbapForm ? mbapFrame(rtu::registerWord(request, 0), kPdu) : kReply;
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  });
  const std::string url = GetParam() + std::string("127.0.0.1:") + std::to_string(listener.port());
  int good = 0;
  // A failed cycle does not stop the test; it only leaves `good` short of the 1001 expected at the
  // end, the first cycle included.
  auto cycle = [&] {
    std::shared_ptr<Line> line = openNetworkLine(url, std::chrono::seconds(5));
    if (!line) return;
    line->writeAll(kRequest.data(), kRequest.size());
    CollectRules rules;
    rules.silence = rules.firstByte = rules.owedBytes = std::chrono::seconds(5);
    CollectHooks hooks;
    Bytes reply;
    if (collectReply(*line, systemDrainClock(), kRequest, rules, hooks, reply) == CollectEnd::Complete) ++good;
    // Waits for the peer's hang-up before closing this end. The peer thread shares this process's
    // descriptors, so the wait also keeps its socket out of the first count.
    testsupport::waitUntil([&] { return line->bytesWaiting() == Line::Gone; });
    line->close();
  };
  cycle();  // the first brings what stays for the process's life (the resolver's state)
  const std::size_t descriptors = openDescriptors();
  const long resident = residentKiB();
  for (int i = 0; i < kCycles; ++i) cycle();
  // The peer must have ended before the second count, so that its sockets are closed by then.
  peer.join();
  EXPECT_EQ(good, kCycles + 1);
  EXPECT_EQ(openDescriptors(), descriptors);
  // A leak of a connection's buffers (several KiB each) would show here; the ASan build's
  // leak check at exit names any smaller one.
  EXPECT_LT(residentKiB() - resident, 2048) << "KiB more resident after " << kCycles << " connections";
}

// Test names may hold only letters, digits and underscores, so the schemes themselves cannot serve
// as names.
INSTANTIATE_TEST_SUITE_P(Forms, ConnectDropTest, ::testing::Values(kMbap, kRaw),
                         [](const auto& info) { return std::string(info.param) == kMbap ? "ModbusTcp" : "RtuOverTcp"; });

}  // namespace
