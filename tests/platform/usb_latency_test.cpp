// The USB adapters' latency timers, read from a sysfs tree of real files made for each test.
#include "platform/usb_latency.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// A machine with three USB adapters: an FTDI one at the default 16 ms and one set to 1 ms,
// a CP210x (whose driver has no timer), a CDC one, and the stable names that point to them.
class FakeMachine {
 public:
  FakeMachine() {
    const fs::path devices = root_ / "sys/bus/usb-serial/devices";
    timer("ttyUSB0", "16\n");
    timer("ttyUSB1", "1\n");
    timer("ttyUSB3", "sixteen\n");
    fs::create_directories(devices / "ttyUSB2");
    fs::create_directories(root_ / "dev/serial/by-id");
    for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0"}) testsupport::writeBytes(root_ / "dev" / node, "");
    fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyUSB2", root_ / "dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0");
  }
  std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  std::string sysfs() const { return (root_ / "sys").string(); }

 private:
  void timer(const std::string& tty, const std::string& text) {
    const fs::path dir = root_ / "sys/bus/usb-serial/devices" / tty;
    fs::create_directories(dir);
    testsupport::writeBytes(dir / "latency_timer", text);
  }
  testsupport::TempDir root_;
};

struct LatencyCase {
  const char* name;
  std::string port;  // under the fake /dev, unless absolute
  std::optional<std::string> tty;
  int timerMs;
};
void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }

class UsbLatencyTimer : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(UsbLatencyTimer, IsReadForTheAdapterBehindThePort) {
  const FakeMachine machine;
  const LatencyCase& c = GetParam();
  const std::string port = c.port.front() == '/' ? c.port : machine.dev(c.port);
  const auto latency = platform::usbLatencyTimer(port, machine.sysfs());
  ASSERT_EQ(latency.has_value(), c.tty.has_value());
  if (!latency) return;
  EXPECT_EQ(latency->tty, *c.tty);
  EXPECT_EQ(latency->timerMs, c.timerMs);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UsbLatencyTimer,
    ::testing::Values(
        LatencyCase{"FtdiAtTheDefault", "ttyUSB0", "ttyUSB0", 16},
        LatencyCase{"FtdiSetToOne", "ttyUSB1", "ttyUSB1", 1},
        LatencyCase{"StableNameFollowedToItsTty", "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                    "ttyUSB0", 16},
        LatencyCase{"DriverWithoutTimer", "ttyUSB2", std::nullopt, 0},
        LatencyCase{"StableNameOfADriverWithoutTimer", "serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0",
                    std::nullopt, 0},
        LatencyCase{"CdcAdapterIsNoUsbSerial", "ttyACM0", std::nullopt, 0},
        // The adapter unplugged: its node has gone, its name still says which timer it had.
        LatencyCase{"NodeGoneNameStillCounts", "/nonexistent/dev/ttyUSB1", "ttyUSB1", 1},
        LatencyCase{"UnreadableNumber", "ttyUSB3", std::nullopt, 0},
        LatencyCase{"NotAUsbPort", "/dev/ttyS0", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
