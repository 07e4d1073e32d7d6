// A socket:// port in the window's link: its name told from a device's, the box of a connection
// that fails, and a dropped connection lost and taken up again like a pulled adapter.
#include "link/network_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/port_recovery.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

using namespace commlink;
using testsupport::LoopbackListener;
using testsupport::waitUntil;

namespace {

// Proves network ports first as plain names and then as open links over real loopback sockets. The
// link under test is process-wide state reached through CommHandle and CommLink, so the port tests
// share a fixture that resets it around every run. A drop test opens the port, closes the peer's
// end, waits until the target has counted the loss, calls portGone to close the port and then
// reopenLostPort to take it up again. What the operator would see is kept in one list, so both the
// wording and the order of boxes and status texts are compared.
struct NameCase {
  const char* name;
  const char* port;
  bool network;
  std::optional<NetworkAddress> address;
};

class NetworkNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NetworkNameTest, OnlyNetworkUrlsAreNetworkPortsAndTheirFormHostAndPortAreTaken) {
  const NameCase& c = GetParam();
  EXPECT_EQ(isNetworkPortName(c.port), c.network);
  const std::optional<NetworkAddress> a = parseNetworkPortName(c.port);
  // Must be an ASSERT: the block below reads c.address, which is empty in the malformed rows.
  ASSERT_EQ(a.has_value(), c.address.has_value());
  if (a) {
    EXPECT_EQ(a->host, c.address->host);
    EXPECT_EQ(a->port, c.address->port);
    EXPECT_EQ(a->form, c.address->form);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NetworkNameTest,
    ::testing::Values(NameCase{"WindowsPort", "COM3", false, std::nullopt},
                      NameCase{"DevicePath", "/dev/ttyUSB0", false, std::nullopt},
                      NameCase{"RelativePathWithColon", "./a:1", false, std::nullopt},
                      NameCase{"Ipv4", "socket://192.168.1.20:4001", true, NetworkAddress{"192.168.1.20", 4001}},
                      NameCase{"HostName", "socket://gateway.local:502", true, NetworkAddress{"gateway.local", 502}},
                      NameCase{"Ipv6", "socket://[::1]:5020", true, NetworkAddress{"::1", 5020}},
                      NameCase{"NoPort", "socket://127.0.0.1", true, std::nullopt},
                      NameCase{"PortZero", "socket://127.0.0.1:0", true, std::nullopt},
                      NameCase{"PortTooBig", "socket://127.0.0.1:65536", true, std::nullopt},
                      NameCase{"PortNotNumber", "socket://127.0.0.1:50x", true, std::nullopt},
                      NameCase{"NoHost", "socket://:5020", true, std::nullopt},
                      NameCase{"BareIpv6", "socket://::1:5020", true, std::nullopt},
                      NameCase{"PathAfterPort", "socket://host:5020/x", true, std::nullopt},
                      NameCase{"ModbusTcp", "modbus-tcp://10.0.0.5:502", true,
                               NetworkAddress{"10.0.0.5", 502, NetworkForm::ModbusTcp}},
                      NameCase{"ModbusTcpIpv6", "modbus-tcp://[fe80::1]:502", true,
                               NetworkAddress{"fe80::1", 502, NetworkForm::ModbusTcp}},
                      NameCase{"ModbusTcpNoPort", "modbus-tcp://gateway", true, std::nullopt},
                      NameCase{"Rfc2217", "rfc2217://10.0.0.5:2217", true,
                               NetworkAddress{"10.0.0.5", 2217, NetworkForm::Rfc2217}},
                      NameCase{"ListenOnLoopbackUnlessTold", "listen://:5020", true,
                               NetworkAddress{"127.0.0.1", 5020, NetworkForm::Listen}},
                      NameCase{"ListenOnEveryInterface", "listen://0.0.0.0:5020", true,
                               NetworkAddress{"0.0.0.0", 5020, NetworkForm::Listen}},
                      NameCase{"ListenWithoutPort", "listen://", true, std::nullopt},
                      NameCase{"SchemeInAnotherCase", "Socket://127.0.0.1:5020", true, NetworkAddress{"127.0.0.1", 5020}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both interfaces write to one list, with a prefix for each, so a test can tell that the box came
// before the status text and that nothing else was shown.
class Recorder : public StatusPane, public platform::MessageSink {
 public:
  void setCommStateText(const std::string& text) override { events.push_back("status:" + text); }
  void showMessage(const std::string& text) override { events.push_back("box:" + text); }
  std::vector<std::string> events;
};

// Only counts the loss. Closing the port stays with the test, which calls portGone itself once the
// count has moved.
class GoneTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
  void postPortGone() override { ++gone; }
  // Atomic because the link's watcher raises it while the test's own thread polls it in waitUntil.
  std::atomic<int> gone{0};
};

class NetworkPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkStateForTesting(); }
  // gtest calls TearDown before it destroys the fixture's members, so the link is reset while
  // target_ and recorder_, which it was given, still exist.
  void TearDown() override { ResetLinkStateForTesting(); }
  GoneTarget target_;
  Recorder recorder_;
};

// The port of a row, made when the row runs, and what must live as long as the row.
struct Target {
  std::string port;
  // Null where the port needs nothing behind it. The time-out row keeps its SilentHost here; the
  // shared_ptr<void> still destroys it as a SilentHost when the row ends.
  std::shared_ptr<void> hold;
};

struct FailureCase {
  const char* name;
  // A function and not a ready string, because gtest builds the row values before the tests run,
  // and a port found unused that early could be taken by the time its row comes up.
  std::function<Target()> target;
  std::string secondLine;  // with "PORT" for the port's own name
};

class ConnectFailureTest : public NetworkPortTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailureTest, OneBoxSaysWhyWithHostAndPortAndThePaneSaysNotOpen) {
  const Target target = GetParam().target();
  const std::string& port = target.port;
  std::string second = GetParam().secondLine;
  if (const auto at = second.find("PORT"); at != std::string::npos)
    second.replace(at, 4, port.substr(std::string("socket://").size()));
  OpenCommPort({port, 9600, platform::Parity::None, 300}, &target_, recorder_, recorder_);
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"box:串口打开失败！\n" + second, "status: 通讯口尚未打开！ "}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureTest,
    ::testing::Values(
        FailureCase{"Refused",
                    [] { return Target{"socket://127.0.0.1:" + std::to_string(testsupport::refusedPort()), nullptr}; },
                    "连接被拒绝：PORT"},
        FailureCase{"NoAnswerWithinTheTimeOut",
                    [] {
                      auto host = std::make_shared<testsupport::SilentHost>();
                      return Target{"socket://127.0.0.1:" + std::to_string(host->port()), host};
                    },
                    "连接超时：PORT"},
        // .invalid never resolves (RFC 6761), with or without a network.
        FailureCase{"UnresolvableName", [] { return Target{"socket://controller.invalid:4001", nullptr}; },
                    "找不到主机：PORT"},
        FailureCase{"MalformedName", [] { return Target{"socket://127.0.0.1", nullptr}; },
                    "网络端口应写作 socket://主机:端口：socket://127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// reopenLostPort is given only the recorder, so the url, 19200 baud and even parity in the second
// status text must come from what the link kept of the first opening.
TEST_F(NetworkPortTest, ADroppedConnectionIsAPulledAdapterTriedSilentlyAndTakenUpAgain) {
  // Held by pointer so that it can be destroyed in mid-test and a second one made on the same
  // port.
  auto listener = std::make_unique<LoopbackListener>();
  const std::string url = listener->url();
  const std::uint16_t port = listener->port();
  OpenCommPort({url, 19200, platform::Parity::Even, 1000}, &target_, recorder_, recorder_);
  ASSERT_NE(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"status:串口打开," + url + ",19200,EVENPARITY "});
  // Accepting after the open returns works on one thread, because the kernel completes the
  // handshake into the listener's backlog without waiting for accept.
  int peer = listener->accept();
  ASSERT_GE(peer, 0);

  // The gateway goes away: its listener with it, so that the first attempts are refused.
  listener.reset();
  ::close(peer);
  // The drop is noticed asynchronously. portGone leaves a healthy port open, so calling it before
  // the loss has been reported could leave CommHandle set.
  ASSERT_TRUE(waitUntil([&] { return target_.gone == 1; }));
  portGone(recorder_);
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events.back(), "status:" + lostPortText(url));
  recorder_.events.clear();
  // Tried twice to show that a failed attempt does not give up the lost port: the third one below
  // still succeeds.
  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_TRUE(recorder_.events.empty()) << "a refused attempt shows no box";

  listener = std::make_unique<LoopbackListener>(port);
  // On any other number the remembered url would find no listener, and the reopen would fail for a
  // reason this test is not about.
  ASSERT_EQ(listener->port(), port);
  ASSERT_TRUE(reopenLostPort(recorder_));
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"status:串口打开," + url + ",19200,EVENPARITY "});
  peer = listener->accept();
  ASSERT_GE(peer, 0);
  // Requests leave on the new connection, byte for byte as on a serial port.
  CommLink->SendFrame("01 03 01 00 00 35");
  std::uint8_t got[16] = {};
  std::size_t have = 0;
  // TCP may deliver the frame in pieces, so they are gathered until 8 bytes are there, six of
  // request and two of CRC. With MSG_DONTWAIT, recv returns -1 while nothing has come, which just
  // means another round.
  ASSERT_TRUE(waitUntil([&] {
    const ssize_t n = ::recv(peer, got + have, sizeof got - have, MSG_DONTWAIT);
    if (n > 0) have += static_cast<std::size_t>(n);
    return have >= 8;
  }));
  const std::vector<std::uint8_t> request(got, got + have);
  EXPECT_EQ(request, rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x35}));
  ::close(peer);
}

// The listener stays up here, so the first attempt to reopen already succeeds.
TEST_F(NetworkPortTest, ADroppedModbusTcpConnectionIsTakenUpAgainAndItsRequestsLeaveAsMbapFrames) {
  auto listener = std::make_unique<LoopbackListener>();
  const std::uint16_t port = listener->port();
  const std::string url = "modbus-tcp://127.0.0.1:" + std::to_string(port);
  OpenCommPort({url, 9600, platform::Parity::None, 1000}, &target_, recorder_, recorder_);
  ASSERT_NE(CommHandle, nullptr);
  int peer = listener->accept();
  ASSERT_GE(peer, 0);
  ::close(peer);
  ASSERT_TRUE(waitUntil([&] { return target_.gone == 1; }));
  portGone(recorder_);
  EXPECT_EQ(recorder_.events.back(), "status:" + lostPortText(url));
  ASSERT_TRUE(reopenLostPort(recorder_));
  peer = listener->accept();
  ASSERT_GE(peer, 0);
  CommLink->SendFrame("01 03 01 00 00 35");
  std::uint8_t got[16] = {};
  std::size_t have = 0;
  ASSERT_TRUE(waitUntil([&] {
    const ssize_t n = ::recv(peer, got + have, sizeof got - have, MSG_DONTWAIT);
    if (n > 0) have += static_cast<std::size_t>(n);
    // A 7-byte MBAP header, whose last byte is the unit address, and 5 bytes of function and data.
    return have >= 12;
  }));
  // Transaction 00 01, protocol 00 00, length 00 06, then the six request bytes from address 01
  // on. The length counts those six, and no CRC follows them. Nothing was sent before the drop, so
  // this is the first transaction of the test.
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + have),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x01, 0x00, 0x00, 0x35}));
  ::close(peer);
}

// Sends the request until the caller has it: until the watcher has taken the caller, the
// listen port's requests go nowhere.
bool callerReceivesRequests(int caller) {
  const std::vector<std::uint8_t> request = rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x35});
  std::vector<std::uint8_t> got;
  return waitUntil([&] {
    // Sent anew on every round because earlier requests may have gone nowhere. Several copies can
    // therefore arrive, and only the first request.size() bytes are compared. That comparison
    // stays within got because && runs it only after the wait has gathered enough.
    CommLink->SendFrame("01 03 01 00 00 35");
    std::uint8_t buffer[64];
    const ssize_t n = ::recv(caller, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    return got.size() >= request.size();
  }) && std::equal(request.begin(), request.end(), got.begin());
}

TEST_F(NetworkPortTest, AListenPortTakesTheFirstCallerRefusesASecondAndListensAnewAfterADrop) {
  // A port that refuses connections has no listener, which makes it free for the link to listen
  // on.
  const std::uint16_t port = testsupport::refusedPort();
  const std::string url = "listen://:" + std::to_string(port);
  OpenCommPort({url, 9600, platform::Parity::None, 200}, &target_, recorder_, recorder_);
  ASSERT_NE(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"status:串口打开," + url + ",9600,NOPARITY "})
      << "listening is open, whether a DTU has dialled in yet or not";

  const int first = testsupport::connectLoopback(port);
  ASSERT_GE(first, 0);
  // Has to come before the second call: a request received proves that the first caller has been
  // taken, so the next one meets an occupied line.
  ASSERT_TRUE(callerReceivesRequests(first));
  EXPECT_LT(testsupport::connectLoopback(port), 0) << "a second caller is refused";

  ::close(first);
  ASSERT_TRUE(waitUntil([&] { return target_.gone == 1; }));
  portGone(recorder_);
  EXPECT_EQ(recorder_.events.back(), "status:" + lostPortText(url));
  recorder_.events.clear();
  // Succeeds with nobody connected, since for a listen port open means listening. The next caller
  // dials in only afterwards.
  ASSERT_TRUE(reopenLostPort(recorder_));
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"status:串口打开," + url + ",9600,NOPARITY "});
  const int next = testsupport::connectLoopback(port);
  ASSERT_GE(next, 0);
  EXPECT_TRUE(callerReceivesRequests(next)) << "the next caller is the line";
  ::close(next);
}

TEST_F(NetworkPortTest, AListenPortThatCannotListenSaysWhy) {
  // Stays in scope to the end of the test, so the port is still occupied when the link tries to
  // listen on it.
  testsupport::LoopbackListener taken;
  const std::string where = "127.0.0.1:" + std::to_string(taken.port());
  OpenCommPort({"listen://" + where, 9600, platform::Parity::None, 200}, &target_, recorder_, recorder_);
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"box:串口打开失败！\n端口已被占用：" + where, "status: 通讯口尚未打开！ "}));
}

}  // namespace
