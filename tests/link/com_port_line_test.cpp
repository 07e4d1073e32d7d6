// An rfc2217:// port against a scripted Telnet server: the far port set at connect, 0xFF
// doubled both ways, Telnet commands taken out of the data, and a server that will not agree.
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "link/network_line.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

using namespace commlink;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every Telnet command starts with IAC, so a data byte 0xFF has to travel as two of them. An
// option's parameters stand between IAC SB and IAC SE.
constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
// The server answers a command of this option with the command's number plus 100: 101 confirms
// command 1, 103 confirms command 3.
constexpr std::uint8_t COM_PORT = 44;

// The server's end of the connection.
class TelnetServer {
 public:
  TelnetServer() = default;
  ~TelnetServer() {
    // fd_ is negative before accept(), after a failed one and after close(), so the descriptor is
    // closed only once.
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(listener_.port()); }
  bool accept() { return (fd_ = listener_.accept()) >= 0; }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a SIGPIPE
  // that would end the whole test program. A failed ASSERT_EQ leaves only this method; the calling
  // test runs on. An empty `bytes` sends nothing and passes, which the silent refusal case relies
  // on.
  void send(const Bytes& bytes) const { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // Everything received until `tail` ends it (or 10 s pass).
  Bytes receiveUntil(const Bytes& tail) {
    // MSG_DONTWAIT lets each pass return at once, so the time limit holds even when the line sends
    // nothing. The whole of got_ is searched each time because `tail` may arrive split over two
    // reads.
    testsupport::waitUntil([&] {
      std::uint8_t buffer[256];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got_.insert(got_.end(), buffer, buffer + n);
      return std::search(got_.begin(), got_.end(), tail.begin(), tail.end()) != got_.end();
    });
    // Searched again because the wait may have run out: then everything received is handed back,
    // and the caller's own checks show what was lacking. Bytes after `tail` stay in got_ for the
    // next call.
    const auto end = std::search(got_.begin(), got_.end(), tail.begin(), tail.end());
    const Bytes taken(got_.begin(), end == got_.end() ? end : end + static_cast<long>(tail.size()));
    got_.erase(got_.begin(), got_.begin() + static_cast<long>(taken.size()));
    return taken;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  testsupport::LoopbackListener listener_;
  int fd_ = -1;
  Bytes got_;
};

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Gathers at least `want` bytes, or what came before the wait ran out. One read may bring more
// than was asked for, and the extra bytes are returned too, so a comparison with the exact data
// also catches bytes that should have been removed.
Bytes readAll(Line& line, std::size_t want) {
  Bytes got;
  testsupport::waitUntil([&] {
    if (line.waitReadable(50) == Line::Wait::Readable) {
      std::uint8_t buffer[64];
      const int n = line.read(buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got.size() >= want;
  });
  return got;
}

TEST(ComPortLineTest, SetsTheFarPortThenCarriesDataWith0xFFDoubledAndTelnetTakenOut) {
  TelnetServer server;
  // Opening runs on a second thread because it returns only after the server's answers, which this
  // thread plays. `server` is declared first: if an assertion leaves the test early, the future's
  // destructor waits for the thread, which still uses `server` by reference.
  auto opening = std::async(std::launch::async, [&] {
    ConnectError error;
    auto line = openNetworkLine(server.url(), std::chrono::milliseconds(5000), &error, 19200, platform::Parity::Even);
    return std::make_pair(line, error.text);
  });
  ASSERT_TRUE(server.accept());
  // Reading stops at the COM_PORT offer, so both binary offers must come before it to be found in
  // `offer`.
  const Bytes offer = server.receiveUntil({IAC, WILL, COM_PORT});
  EXPECT_TRUE(contains(offer, {IAC, DO, 0})) << "binary both ways: 0x0D is no line end";
  EXPECT_TRUE(contains(offer, {IAC, WILL, 0}));
  // The server agrees and asks for an option nobody here offers.
  server.send({IAC, DO, COM_PORT, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 24});
  // Command 5 is the last one awaited, so the refusal and commands 1 to 4 must already be in what
  // this returns.
  const Bytes settings = server.receiveUntil({IAC, SB, COM_PORT, 5, 1, IAC, SE});
  EXPECT_TRUE(contains(settings, {IAC, WONT, 24})) << "an unknown option is refused";
  // The rate goes as four bytes, high byte first: 19200 is 0x00004B00.
  EXPECT_TRUE(contains(settings, {IAC, SB, COM_PORT, 1, 0x00, 0x00, 0x4B, 0x00, IAC, SE})) << "19200 baud";
  EXPECT_TRUE(contains(settings, {IAC, SB, COM_PORT, 2, 8, IAC, SE})) << "8 data bits";
  EXPECT_TRUE(contains(settings, {IAC, SB, COM_PORT, 3, 3, IAC, SE})) << "even parity";
  EXPECT_TRUE(contains(settings, {IAC, SB, COM_PORT, 4, 1, IAC, SE})) << "1 stop bit";
  EXPECT_FALSE(contains(settings, {IAC, WILL, 0})) << "an agreed option is not offered again";
  ASSERT_EQ(opening.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the line waits for the server to confirm";
  // Confirming the rate and the parity is enough to open the line; commands 2, 4 and 5 get no
  // answer here.
  server.send({IAC, SB, COM_PORT, 101, 0x00, 0x00, 0x4B, 0x00, IAC, SE, IAC, SB, COM_PORT, 103, 3, IAC, SE});
  auto [line, why] = opening.get();
  ASSERT_NE(line, nullptr) << why;
  EXPECT_FALSE(line->framesByTiming());

  const Bytes request = {0x01, 0xFF, 0x0D, 0xFF};
  // The count returned is the caller's four bytes, although six go over the connection: 01 FF FF
  // 0D FF FF. The 0x0D goes out with nothing added after it.
  EXPECT_EQ(line->writeAll(request.data(), request.size()), request.size());
  EXPECT_EQ(server.receiveUntil({0x0D, IAC, IAC}), (Bytes{0x01, IAC, IAC, 0x0D, IAC, IAC}));

  // Data, with a doubled 0xFF, a NOP, a notification and a request in among it.
  server.send({0x01, IAC, IAC, IAC, NOP, 0x03, IAC, SB, COM_PORT, 107, 0x30, IAC, SE, IAC, WILL, 1, 0xFF - 1});
  // The doubled 0xFF comes out as one, and the NOP, the notification and the WILL request vanish.
  // The last byte, 0xFE, has the value of DONT but no IAC before it, so it is data.
  EXPECT_EQ(readAll(*line, 4), (Bytes{0x01, 0xFF, 0x03, 0xFE}));
  EXPECT_TRUE(contains(server.receiveUntil({IAC, DONT, 1}), {IAC, DONT, 1})) << "the echo is declined";

  // Only Telnet comes: nothing to read, and a wait for data goes on until it ends.
  server.send({IAC, NOP});
  EXPECT_EQ(line->waitReadable(300), Line::Wait::TimedOut);
  EXPECT_EQ(line->bytesWaiting(), 0);
  server.close();
  EXPECT_TRUE(testsupport::waitUntil([&] { return line->waitReadable(100) == Line::Wait::Gone; }));
}

// An empty `answer` makes a server that accepts the connection and then says nothing.
struct RefusalCase {
  const char* name;
  Bytes answer;
  std::string secondLine;  // "PORT" for host and port
};

class ComPortRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ComPortRefusalTest, NoLineAndTheTextSaysWhy) {
  TelnetServer server;
  auto opening = std::async(std::launch::async, [&] {
    ConnectError error;
    // A server that never confirms is given up only when this limit runs out, so it is kept short.
    auto line = openNetworkLine(server.url(), std::chrono::milliseconds(500), &error);
    return std::make_pair(line, error.text);
  });
  ASSERT_TRUE(server.accept());
  server.receiveUntil({IAC, WILL, COM_PORT});
  server.send(GetParam().answer);
  auto [line, why] = opening.get();
  EXPECT_EQ(line, nullptr);
  std::string expected = GetParam().secondLine;
  // The listener's port is known only at run time, so the table holds the word PORT and the
  // address is put in here. A row without that word would make replace() throw.
  expected.replace(expected.find("PORT"), 4, server.url().substr(std::string("rfc2217://").size()));
  EXPECT_EQ(why, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ComPortRefusalTest,
    ::testing::Values(RefusalCase{"PlainTelnet", {IAC, DONT, COM_PORT}, "对方不支持 RFC 2217 串口设置：PORT"},
                      RefusalCase{"RawServerThatSaysNothing", {}, "串口服务器未确认波特率和校验位：PORT"},
                      RefusalCase{"AgreesButNeverConfirms", {IAC, DO, COM_PORT}, "串口服务器未确认波特率和校验位：PORT"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
