// COMMSET read into the port settings: defaults, numbers that are not numbers, the parity rule,
// the two time-outs.
#include "settings/comm_settings.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "settings/settings_testing.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using platform::Parity;

namespace {

// Each test here writes a default.ini into a temporary folder, reads it back through
// readPortSettings and compares the result with one row of a table. A row pairs the stored text
// with the values expected from it; separate tables cover port, baud and parity, then the
// time-outs, then the RS485 mode. The path of the file is set through a free function and not
// passed to the reader, so SetUp has to point it at the folder before a test body reads, and
// TearDown replaces it afterwards.
struct CommsetCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // characters that GoogleTest accepts in a name.
  const char* name;
  std::optional<std::string> file;  // default.ini as stored; none: no file at all
  std::string port;
  platform::BaudRate baud;
  Parity parity;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would show the row as raw bytes.
void PrintTo(const CommsetCase& c, std::ostream* os) { *os << c.name; }

// The values are text, so that a row can store something that is no number. The result ends inside
// the section with a line break, which lets callers append further COMMSET keys.
std::string commset(const std::string& port, const std::string& baud, const std::string& parity) {
  return "[COMMSET]\r\nCOMMPORT=" + port + "\r\nCOMMBAUD=" + baud + "\r\nCOMMPARITY=" + parity + "\r\n";
}

// default.ini in a folder of the test's own.
class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    // With an empty path, dir_ / "default.ini" would be a relative name in the working directory.
    // A fatal failure here keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
    settings::setSettingsPathForTesting((dir_ / "default.ini").string());
  }
  void TearDown() override {
    settings::setSettingsPathForTesting("");
  }
  testsupport::TempDir folder_;
  fs::path dir_;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ReadPortSettingsTest : public SettingsFolderTest, public ::testing::WithParamInterface<CommsetCase> {};

TEST_P(ReadPortSettingsTest, ReadsCommset) {
  const CommsetCase& c = GetParam();
  // Without text nothing is written, so the reader meets a missing file, not an empty one.
  if (c.file) testsupport::writeBytes(dir_ / "default.ini", *c.file);
  const platform::PortSettings port = settings::readPortSettings();
  // EXPECT and not ASSERT: a wrong port still lets the baud rate and the parity be reported.
  EXPECT_EQ(port.port, c.port);
  EXPECT_EQ(port.baud, c.baud);
  EXPECT_EQ(port.parity, c.parity);
}

// Hexadecimal counts as a number: 0x4B00 is 19200. Parity goes by the low byte: 258 is 0x102,
// whose low byte 2 means Even, while -1 gives 255, which like 5 and 7 is None.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadPortSettingsTest,
    ::testing::Values(CommsetCase{"NoFileIsCom1At9600WithoutParity", std::nullopt, "COM1", 9600, Parity::None},
                      CommsetCase{"NoCommsetSection", "[Auto]\r\nblank=2\r\n", "COM1", 9600, Parity::None},
                      CommsetCase{"AsTheDialogStoresIt", commset("COM3", "19200", "2"), "COM3", 19200, Parity::Even},
                      CommsetCase{"DevicePath", commset("/dev/ttyUSB0", "4800", "1"), "/dev/ttyUSB0", 4800, Parity::Odd},
                      CommsetCase{"BaudNotANumber", commset("COM1", "abc", "0"), "COM1", 9600, Parity::None},
                      CommsetCase{"BaudInHex", commset("COM1", "0x4B00", "0"), "COM1", 19200, Parity::None},
                      CommsetCase{"Mark", commset("COM1", "9600", "3"), "COM1", 9600, Parity::Mark},
                      CommsetCase{"Space", commset("COM1", "9600", "4"), "COM1", 9600, Parity::Space},
                      CommsetCase{"FiveIsNone", commset("COM1", "9600", "5"), "COM1", 9600, Parity::None},
                      CommsetCase{"SevenIsNone", commset("COM1", "9600", "7"), "COM1", 9600, Parity::None},
                      CommsetCase{"Parity258KeepsTheLowByte", commset("COM1", "9600", "258"), "COM1", 9600,
                                  Parity::Even},
                      CommsetCase{"MinusOneIsNone", commset("COM1", "9600", "-1"), "COM1", 9600, Parity::None},
                      CommsetCase{"ParityNotANumber", commset("COM1", "9600", "even"), "COM1", 9600, Parity::None}),
    [](const auto& info) { return std::string(info.param.name); });

// TIMEOUT and BYTETIMEOUT: milliseconds 1 to 60000; anything else, absent included, is the default.
struct TimeoutsCase {
  const char* name;
  const char* lines;  // below the port keys of COMMSET
  int timeoutMs;
  int byteTimeoutMs;
};
void PrintTo(const TimeoutsCase& c, std::ostream* os) { *os << c.name; }

class ReadTimeoutsTest : public SettingsFolderTest, public ::testing::WithParamInterface<TimeoutsCase> {};

TEST_P(ReadTimeoutsTest, ReadsBothTimeouts) {
  const TimeoutsCase& c = GetParam();
  // The row's lines land in COMMSET because commset() leaves that section open at the end of its
  // text.
  testsupport::writeBytes(dir_ / "default.ini", commset("/dev/ttyUSB0", "9600", "0") + c.lines);
  const platform::PortSettings port = settings::readPortSettings();
  EXPECT_EQ(port.timeoutMs, c.timeoutMs);
  EXPECT_EQ(port.byteTimeoutMs, c.byteTimeoutMs);
}

// The limits are tested from both sides: 1 and 60000 are kept, 0 and 60001 fall back to 50. "16ms"
// is rejected whole, not read as 16. Each key falls back by itself: TIMEOUT=0 gives 1000 while the
// BYTETIMEOUT=40 beside it stays 40.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTimeoutsTest,
    ::testing::Values(TimeoutsCase{"NeitherGiven", "", 1000, 50},
                      TimeoutsCase{"Both", "TIMEOUT=300\r\nBYTETIMEOUT=120\r\n", 300, 120},
                      TimeoutsCase{"ByteTimeoutOneMillisecond", "BYTETIMEOUT=1\r\n", 1000, 1},
                      TimeoutsCase{"ByteTimeoutTheLongest", "BYTETIMEOUT=60000\r\n", 1000, 60000},
                      TimeoutsCase{"ByteTimeoutInHex", "BYTETIMEOUT=0x20\r\n", 1000, 32},
                      TimeoutsCase{"ByteTimeoutZeroIsTheDefault", "BYTETIMEOUT=0\r\n", 1000, 50},
                      TimeoutsCase{"ByteTimeoutNegative", "BYTETIMEOUT=-16\r\n", 1000, 50},
                      TimeoutsCase{"ByteTimeoutTooLong", "BYTETIMEOUT=60001\r\n", 1000, 50},
                      TimeoutsCase{"ByteTimeoutNotANumber", "BYTETIMEOUT=16ms\r\n", 1000, 50},
                      TimeoutsCase{"TimeoutZeroIsTheDefault", "TIMEOUT=0\r\nBYTETIMEOUT=40\r\n", 1000, 40}),
    [](const auto& info) { return std::string(info.param.name); });

struct Rs485Case {
  const char* name;
  // No value and an empty value are different files: the first has no RS485 line, the second has
  // "RS485=" with nothing after it.
  std::optional<std::string> value;  // RS485 as stored; none: no key
  platform::Rs485Mode mode;
};
void PrintTo(const Rs485Case& c, std::ostream* os) { *os << c.name; }

class Rs485Setting : public ::testing::TestWithParam<Rs485Case> {
 protected:
  void SetUp() override { settings::setSettingsPathForTesting((folder_ / "default.ini").string()); }
  void TearDown() override { settings::setSettingsPathForTesting(""); }
  testsupport::TempDir folder_;
};

TEST_P(Rs485Setting, ReadsTheDirectionOrAuto) {
  const Rs485Case& c = GetParam();
  // The parentheses keep the conditional to the RS485 line; without them the whole concatenation
  // would become its condition, which does not compile.
  testsupport::writeBytes(folder_ / "default.ini",
                          commset("COM1", "9600", "0") + (c.value ? "RS485=" + *c.value + "\r\n" : ""));
  EXPECT_EQ(settings::readPortSettings().rs485, c.mode);
}

// Both ways of giving no mode, and a word that names none, are expected to end in Auto.
INSTANTIATE_TEST_SUITE_P(
    Files, Rs485Setting,
    ::testing::Values(Rs485Case{"NoKeyIsAuto", std::nullopt, platform::Rs485Mode::Auto},
                      Rs485Case{"Auto", "auto", platform::Rs485Mode::Auto},
                      Rs485Case{"Kernel", "kernel", platform::Rs485Mode::Kernel},
                      Rs485Case{"Rts", "rts", platform::Rs485Mode::Rts},
                      Rs485Case{"Off", "off", platform::Rs485Mode::Off},
                      // A value of a later version, or a typo, must not keep the port shut.
                      Rs485Case{"UnknownIsAuto", "rs485", platform::Rs485Mode::Auto},
                      Rs485Case{"EmptyIsAuto", "", platform::Rs485Mode::Auto}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
