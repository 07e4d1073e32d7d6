// The USB latency note: an adapter's timer against the silence that ends a frame at each rate.
#include "link/usb_latency_note.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

struct NoteCase {
  const char* name;
  const char* port;
  int timerMs;  // of ttyUSB0
  platform::BaudRate baud;
  platform::Parity parity;
  std::string note;  // empty: nothing to say
};
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class UsbLatencyNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(UsbLatencyNote, SpeaksOnlyWhenTheTimerOutlastsTheGap) {
  const NoteCase& c = GetParam();
  const testsupport::TempDir root;
  fs::create_directories(root / "sys/bus/usb-serial/devices/ttyUSB0");
  testsupport::writeBytes(root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer", std::to_string(c.timerMs) + "\n");
  EXPECT_EQ(commlink::usbLatencyNote(c.port, c.baud, c.parity, (root / "sys").string()), c.note);
}

const std::string kFix = "\n改为 1 ms（以 root 执行）：echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";

INSTANTIATE_TEST_SUITE_P(
    Lines, UsbLatencyNote,
    ::testing::Values(
        NoteCase{"DefaultTimerAt9600", "/dev/ttyUSB0", 16, 9600, platform::Parity::None,
                 "USB 适配器延迟 16 ms，大于 9600 波特下的帧间隔 3.6 ms，应答会被拖慢或拆成几段" + kFix},
        // A parity bit makes each character, and so the gap, longer: 11 bits × 3.5 at 2400.
        NoteCase{"EvenParityAt2400", "ttyUSB0", 32, 2400, platform::Parity::Even,
                 "USB 适配器延迟 32 ms，大于 2400 波特下的帧间隔 16.0 ms，应答会被拖慢或拆成几段" + kFix},
        NoteCase{"FixedGapAbove19200", "/dev/ttyUSB0", 2, 115200, platform::Parity::None,
                 "USB 适配器延迟 2 ms，大于 115200 波特下的帧间隔 1.8 ms，应答会被拖慢或拆成几段" + kFix},
        // 3.5 characters at 1200 baud are 29.2 ms: the default timer fits.
        NoteCase{"SlowLineOutlastsTheTimer", "/dev/ttyUSB0", 16, 1200, platform::Parity::None, ""},
        NoteCase{"TimerSetToOne", "/dev/ttyUSB0", 1, 9600, platform::Parity::None, ""},
        NoteCase{"OtherDevice", "COM1", 16, 9600, platform::Parity::None, ""},
        NoteCase{"NetworkPort", "socket://ttyUSB0:4001", 16, 9600, platform::Parity::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
