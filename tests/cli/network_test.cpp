// capctl-read over socket:// and modbus-tcp://: the frozen simulator on TCP read exactly, and
// between them a peer that splits, cuts or withholds the reply, or a port that will not
// connect; libmodbus's own Modbus TCP server as the controller.
#include <modbus/modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "link/rtu_frame.h"
#include "sim/controller_model.h"
#include "sim/register_map.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

using namespace clitest;
using testsupport::LoopbackListener;

namespace {

// capctl-sim --tcp (or --modbus-tcp) on a port of its choosing, frozen.
class TcpSimulator {
 public:
  // Returns once the simulator has printed its listening line, or when waitUntil gives up. In the
  // second case port_ stays 0, so the tests assert that port() is not 0 before they use url().
  explicit TcpSimulator(const TempDir& dir, std::vector<std::string> faults = {}, bool modbusTcp = false)
      : modbusTcp_(modbusTcp),
        process_(testsupport::binaryPath("capctl-sim"),
                 [&] {
                   std::vector<std::string> args{modbusTcp ? "--modbus-tcp" : "--tcp", "0", "--frozen"};
                   args.insert(args.end(), faults.begin(), faults.end());
                   return args;
                 }(),
                 dir.path()) {
    std::smatch m;
    const std::regex line(R"(capctl-sim: (?:tcp|modbus-tcp) 127\.0\.0\.1:(\d+),)");
    testsupport::waitUntil([&] {
      // m keeps iterators into out, so the port is parsed here, while out is still alive.
      const std::string out = process_.standardOutput();
      if (!std::regex_search(out, m, line)) return false;
      port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
      return true;
    });
  }
  std::uint16_t port() const { return port_; }
  std::string url() const {
    return (modbusTcp_ ? "modbus-tcp://" : "socket://") + std::string("127.0.0.1:") + std::to_string(port_);
  }
  std::string output() const { return process_.output(); }

 private:
  bool modbusTcp_;
  ChildProcess process_;
  std::uint16_t port_ = 0;
};

// Reads until `done` holds or the peer hangs up; false on hang-up or after 10 s.
template <class Done>
bool receiveUntil(int fd, std::vector<std::uint8_t>& bytes, Done done) {
  // recv does not block, so waitUntil alone sets the deadline. A negative n counts as nothing yet
  // and a zero n ends the wait; done() is then asked again, because a peer that hung up halfway
  // must give false.
  return testsupport::waitUntil([&] {
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return done() || n == 0;
  }) && done();
}

// Between the tool and the simulator: each request passed on, each whole reply handed back as
// the row says.
class MiddlePeer {
 public:
  enum class Mode { Split, CutAndHangUp, Withhold };
  MiddlePeer(std::uint16_t simPort, Mode mode) : thread_([this, simPort, mode] { serve(simPort, mode); }) {}
  // stop_ must be set before the join: serve may be holding the connection open and would
  // otherwise keep the join waiting for up to 30 s.
  ~MiddlePeer() {
    stop_ = true;
    thread_.join();
  }
  std::string url() const { return listener_.url(); }

 private:
  // Handles one connection and one exchange, on its own thread. A step that fails skips the rest
  // and falls through to closing whichever sockets were opened.
  void serve(std::uint16_t simPort, Mode mode) {
    const int tool = listener_.accept();
    const int sim = testsupport::connectLoopback(simPort);
    std::vector<std::uint8_t> request, reply;
    // A Modbus RTU read request is 8 bytes: address, function, two for the start, two for the
    // count and two for the CRC.
    if (tool >= 0 && sim >= 0 && receiveUntil(tool, request, [&] { return request.size() >= 8; }) &&
        ::send(sim, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
        receiveUntil(sim, reply, [&] { return commlink::rtu::replyComplete(request, reply); })) {
      // A reply with 53 registers is 3 + 106 + 2 = 111 bytes, so half is 55 and the second send of
      // a split carries the other 56.
      const std::size_t half = reply.size() / 2;
      if (mode != Mode::Withhold) ::send(tool, reply.data(), half, MSG_NOSIGNAL);
      if (mode == Mode::Split) {
        // Far longer than any character gap: on a serial line this would end the frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::send(tool, reply.data() + half, reply.size() - half, MSG_NOSIGNAL);
      }
      // Returns here because both sockets are closed already; closing them again below could hit a
      // descriptor number that another thread has since been given.
      if (mode == Mode::CutAndHangUp) {
        ::close(tool);
        ::close(sim);
        return;
      }
      // Keeps the connection open until the test is done, so with Withhold the tool meets silence
      // and not a hang-up.
      testsupport::waitUntil([&] { return stop_.load(); }, std::chrono::seconds(30));
    }
    if (tool >= 0) ::close(tool);
    if (sim >= 0) ::close(sim);
  }

  // thread_ is declared last so that listener_ and stop_ exist before serve starts to use them.
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class NetworkReadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(sim.port(), 0) << sim.output(); }
  TempDir dir;
  TcpSimulator sim{dir};
};

TEST_F(NetworkReadTest, ReadsTheFrozenValuesOverSocketAndAgainOnANewConnection) {
  expectFrozenMeasure(runRead(dir, {"--port", sim.url(), "measure"}));
  // The simulator takes the next master once the first has hung up.
  expectFrozenMeasure(runRead(dir, {"--port", sim.url(), "measure"}));
}

TEST_F(NetworkReadTest, AReplySplitAcrossSegmentsIsJoined) {
  MiddlePeer peer(sim.port(), MiddlePeer::Mode::Split);
  expectFrozenMeasure(runRead(dir, {"--port", peer.url(), "measure"}));
}

struct BrokenCase {
  const char* name;
  MiddlePeer::Mode mode;
  int status;
  std::string error;
};

// Adds the parameter interface to a fixture that already derives from Test; TestWithParam here
// would bring in a second Test base.
class BrokenReplyTest : public NetworkReadTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenReplyTest, FailsWithItsStatusAndWhy) {
  MiddlePeer peer(sim.port(), GetParam().mode);
  // The 400 ms are far below the 30 s for which the peer holds a silent connection, so the tool's
  // own timeout ends the run.
  const ReadRun r = runRead(dir, {"--port", peer.url(), "--timeout", "400", "measure"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Peers, BrokenReplyTest,
    ::testing::Values(BrokenCase{"SilentListener", MiddlePeer::Mode::Withhold, 4, "no reply within 400 ms"},
                      BrokenCase{"DropMidReply", MiddlePeer::Mode::CutAndHangUp, 3, "the device has gone"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkFaultTest, TheSimulatorsFaultFlagsWorkOverTcpAndTheRepliesPassTheSameChecks) {
  TempDir dir;
  TcpSimulator exception(dir, {"--exception", "1", "--exception-code", "2"});
  ASSERT_NE(exception.port(), 0) << exception.output();
  ReadRun r = runRead(dir, {"--port", exception.url(), "measure"});
  EXPECT_EQ(r.status, 7) << r.err;
  TcpSimulator badCrc(dir, {"--flip-crc", "1"});
  ASSERT_NE(badCrc.port(), 0) << badCrc.output();
  r = runRead(dir, {"--port", badCrc.url(), "--timeout", "300", "measure"});
  EXPECT_EQ(r.status, 5) << r.err;
}

struct ModbusTcpFaultCase {
  const char* name;
  std::vector<std::string> faults;
  int status;
  std::string error;
};

class ModbusTcpFaultTest : public ::testing::TestWithParam<ModbusTcpFaultCase> {};

// The simulator's fault flags over Modbus TCP: a reply that names another unit id, or whose
// header is no Modbus header, is not taken (no reply); the rest pass the serial checks.
TEST_P(ModbusTcpFaultTest, EachFaultEndsWithItsStatus) {
  TempDir dir;
  TcpSimulator sim(dir, GetParam().faults, true);
  ASSERT_NE(sim.port(), 0) << sim.output();
  const ReadRun r = runRead(dir, {"--port", sim.url(), "--timeout", "300", "measure"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModbusTcpFaultTest,
    ::testing::Values(ModbusTcpFaultCase{"None", {}, 0, ""},
                      ModbusTcpFaultCase{"InSegments", {"--burst", "40", "--burst-size", "40"}, 0, ""},
                      ModbusTcpFaultCase{"Exception", {"--exception", "1", "--exception-code", "2"}, 7,
                                         "exception 02 (illegal data address)"},
                      ModbusTcpFaultCase{"UnitIdNotAsked", {"--wrong-address", "1"}, 4, "no reply within 300 ms"},
                      ModbusTcpFaultCase{"DamagedHeader", {"--flip-crc", "1"}, 4, "no reply within 300 ms"},
                      ModbusTcpFaultCase{"Truncated", {"--truncate", "1"}, 5, "cut short"},
                      ModbusTcpFaultCase{"Dropped", {"--drop", "1"}, 4, "no reply within 300 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModbusTcpReadTest, ReadsTheFrozenValuesOverModbusTcpAndAgainOnANewConnection) {
  TempDir dir;
  TcpSimulator sim(dir, {}, true);
  ASSERT_NE(sim.port(), 0) << sim.output();
  expectFrozenMeasure(runRead(dir, {"--port", sim.url(), "measure"}));
  expectFrozenMeasure(runRead(dir, {"--port", sim.url(), "measure"}));
}

// libmodbus's Modbus TCP server (modbus_new_tcp, modbus_receive, modbus_reply) holding the
// frozen model's measurement block, on a connection the test accepts.
class LibmodbusServer {
 public:
  LibmodbusServer() : thread_([this] { serve(); }) {}
  // stop_ is looked at only between queries, so the join relies on the reader closing its
  // connection, which makes modbus_receive fail and ends the loop.
  ~LibmodbusServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url() const { return "modbus-tcp://127.0.0.1:" + std::to_string(listener_.port()); }
  int replies() const { return replies_; }

 private:
  void serve() {
    modbus_t* context = modbus_new_tcp("127.0.0.1", listener_.port());
    // Only holding registers are mapped, 53 of them from 0x0100 to 0x0134. tab_registers[0]
    // therefore stands for register 0x0100, and libmodbus answers a query outside that span with
    // an exception.
    modbus_mapping_t* mapping = modbus_mapping_new_start_address(0, 0, 0, 0, 0x0100, 53, 0, 0);
    std::vector<std::uint16_t> block;
    sim::readRegisters(sim::ControllerModel(1, true).state(), 0x0100, 53, block);
    std::copy(block.begin(), block.end(), mapping->tab_registers);
    const int fd = listener_.accept();
    if (context && mapping && fd >= 0) {
      modbus_set_socket(context, fd);
      std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      while (!stop_) {
        const int n = modbus_receive(context, query);
        if (n < 0) break;  // the reader hung up
        if (n > 0 && modbus_reply(context, query, n, mapping) > 0) ++replies_;
      }
    }
    if (fd >= 0) ::close(fd);
    if (mapping) modbus_mapping_free(mapping);
    if (context) modbus_free(context);
  }

  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> replies_{0};
  std::thread thread_;
};

TEST(ModbusTcpReadTest, ReadsTheValuesOfLibmodbussServerExactly) {
  TempDir dir;
  LibmodbusServer server;
  expectFrozenMeasure(runRead(dir, {"--port", server.url(), "measure"}));
  // One reply for the entire run: the measurement block is read with a single request, with no
  // probe before it and no retry.
  EXPECT_EQ(server.replies(), 1);
}

TEST(NetworkOpenTest, ARefusedPortAndAnUnknownHostSayWhyWithHostAndPort) {
  TempDir dir;
  const std::string refused = "127.0.0.1:" + std::to_string(testsupport::refusedPort());
  ReadRun r = runRead(dir, {"--port", "socket://" + refused, "measure"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "capctl-read: 串口打开失败！连接被拒绝：" + refused + "\n");
  // The .invalid domain is reserved and has no hosts, which makes the failed lookup repeatable.
  r = runRead(dir, {"--port", "socket://controller.invalid:4001", "measure"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "capctl-read: 串口打开失败！找不到主机：controller.invalid:4001\n");
}

}  // namespace
