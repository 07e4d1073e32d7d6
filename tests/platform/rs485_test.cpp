// The RS-485 direction on a real pty, its modem-line calls watched through the seam: each
// mode's calls at open, around every write, and at close.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/modem_lines.h"
#include "platform/serial_device.h"
#include "tests/support/pty_pair.h"

namespace {

using platform::Rs485Mode;
using platform::SerialDevice;
using namespace std::chrono_literals;

std::string lineNames(int lines) {
  std::string names;
  if (lines & TIOCM_DTR) names += " DTR";
  if (lines & TIOCM_RTS) names += " RTS";
  return names;
}

// Records every call and makes it, on the pty; where the test plays a driver with RS-485
// mode, answers the RS-485 calls itself as such a driver would. At each RTS raise and at each
// drain it notes how much of the frame on its way has reached the far end by then.
class RecordingLines : public platform::ModemLines {
 public:
  RecordingLines(testsupport::PtyPair& pty, bool driverHasRs485) : pty_(pty), driverHasRs485_(driverHasRs485) {
    platform::setModemLinesForTesting(this);
  }
  ~RecordingLines() override { platform::setModemLinesForTesting(nullptr); }

  std::vector<std::string> take() { return std::exchange(events_, {}); }
  std::size_t frameSize = 0;

  int raise(int fd, int lines) override {
    std::string event = "raise" + lineNames(lines);
    if (lines == TIOCM_RTS) event += " with " + std::to_string(pty_.readAvailable().size()) + " bytes out";
    events_.push_back(event);
    return ModemLines::raise(fd, lines);
  }
  int drop(int fd, int lines) override {
    events_.push_back("drop" + lineNames(lines));
    return ModemLines::drop(fd, lines);
  }
  int drain(int fd) override {
    const int result = ModemLines::drain(fd);
    events_.push_back("drain with " + std::to_string(pty_.read(frameSize).size()) + " bytes out");
    return result;
  }
  int getRs485(int fd, serial_rs485& config) override {
    if (!driverHasRs485_) return note("get", ModemLines::getRs485(fd, config));
    // What the port held before: RS-485 off, a delay of its own after sending.
    config = {};
    config.delay_rts_after_send = 5;
    return note("get", 0);
  }
  int setRs485(int fd, const serial_rs485& config) override {
    char text[80];
    std::snprintf(text, sizeof text, "set flags %#x delays %u %u", config.flags, config.delay_rts_before_send,
                  config.delay_rts_after_send);
    return note(text, driverHasRs485_ ? 0 : ModemLines::setRs485(fd, config));
  }

 private:
  int note(const std::string& call, int result) {
    events_.push_back(call + (result == 0 ? "" : result == ENOTTY ? " refused ENOTTY" : " refused"));
    return result;
  }
  testsupport::PtyPair& pty_;
  bool driverHasRs485_;
  std::vector<std::string> events_;
};

const std::string kKernelMode = "set flags " + [] {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND);
  return std::string(text);
}() + " delays 0 0";

struct DirectionCase {
  const char* name;
  Rs485Mode mode;
  bool driverHasRs485;
  Rs485Mode steering;  // as opened
  std::vector<std::string> atOpen;
  std::vector<std::string> perWrite;
  std::vector<std::string> atClose;
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class Rs485Direction : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(Rs485Direction, StepsTheLinesAroundEachWrite) {
  const DirectionCase& c = GetParam();
  testsupport::PtyPair pty;
  RecordingLines lines(pty, c.driverHasRs485);
  auto device = SerialDevice::open(pty.slavePath(), 9600, platform::Parity::None, nullptr, c.mode);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->rs485(), c.steering);
  EXPECT_EQ(lines.take(), c.atOpen);

  // Two requests of different lengths, each through its own raise and drop.
  for (const std::vector<std::uint8_t>& frame :
       {std::vector<std::uint8_t>{0x01, 0x03, 0x01, 0x00, 0x00, 0x35, 0x44, 0x23},
        std::vector<std::uint8_t>{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A, 0x00}}) {
    lines.frameSize = frame.size();
    ASSERT_EQ(device->writeAll(frame.data(), frame.size()), frame.size());
    std::vector<std::string> expected;
    for (std::string event : c.perWrite) {
      if (const auto at = event.find("FRAME"); at != std::string::npos)
        event.replace(at, 5, std::to_string(frame.size()));
      expected.push_back(event);
    }
    EXPECT_EQ(lines.take(), expected) << frame.size() << "-byte frame";
    // Without a drain of its own in the mode, the bytes still went out whole.
    if (c.perWrite.empty()) {
      EXPECT_EQ(pty.read(frame.size()), frame);
    }
  }
  device->close();
  EXPECT_EQ(lines.take(), c.atClose);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Rs485Direction,
    ::testing::Values(
        DirectionCase{"OffLeavesRtsUp", Rs485Mode::Off, false, Rs485Mode::Off, {"raise DTR RTS"}, {}, {}},
        // A pty has no RS-485 mode (ENOTTY): auto goes on as off, without a word.
        DirectionCase{"AutoWithoutDriverSupportIsOff", Rs485Mode::Auto, false, Rs485Mode::Off,
                      {"get refused ENOTTY", kKernelMode + " refused ENOTTY", "raise DTR RTS"}, {}, {}},
        DirectionCase{"AutoWithDriverSupportIsKernel", Rs485Mode::Auto, true, Rs485Mode::Kernel,
                      {"get", kKernelMode, "raise DTR"}, {}, {"set flags 0 delays 0 5"}},
        // The kernel raises and drops RTS itself; what the port held before is put back.
        DirectionCase{"KernelLeavesTheLinesToTheDriver", Rs485Mode::Kernel, true, Rs485Mode::Kernel,
                      {"get", kKernelMode, "raise DTR"}, {}, {"set flags 0 delays 0 5"}},
        // Down while listening; up before the first byte, down after the last has left.
        DirectionCase{"RtsAroundEveryWrite", Rs485Mode::Rts, false, Rs485Mode::Rts, {"raise DTR", "drop RTS"},
                      {"raise RTS with 0 bytes out", "drain with FRAME bytes out", "drop RTS"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rs485Direction, KernelModeRefusedFailsTheOpenWithTheDriversReason) {
  testsupport::PtyPair pty;
  RecordingLines lines(pty, false);
  platform::OpenError error;
  EXPECT_FALSE(SerialDevice::open(pty.slavePath(), 9600, platform::Parity::None, &error, Rs485Mode::Kernel));
  EXPECT_EQ(error.kind, platform::OpenError::Kind::Rs485Refused);
  EXPECT_EQ(error.error, ENOTTY);
  // Refused before any line was raised, and the port is free again at once.
  EXPECT_EQ(lines.take(), (std::vector<std::string>{"get refused ENOTTY", kKernelMode + " refused ENOTTY"}));
  EXPECT_TRUE(SerialDevice::open(pty.slavePath(), 9600, platform::Parity::None, nullptr, Rs485Mode::Off));
}

}  // namespace
