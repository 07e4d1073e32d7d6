// The serial device on real pseudo-terminals: open, line settings, exclusivity, I/O, wake-up.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/termios_linux.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using platform::OpenError;
using platform::Parity;
using platform::SerialDevice;
using testsupport::PtyPair;
using namespace std::chrono_literals;

// One row: stored is what devicePath() is given, path what it must return, and name becomes the
// suffix of the test's own name.
struct PathCase {
  const char* name;
  const char* stored;
  const char* path;
};
// GoogleTest finds this overload through the argument's type and prints the row's name in place of
// the struct's raw bytes.
void PrintTo(const PathCase& row, std::ostream* os) { *os << row.name; }

class DevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePathTest, MapsStoredName) {
  EXPECT_EQ(SerialDevice::devicePath(GetParam().stored), GetParam().path);
}

// COM numbers start at 1 and ttyS numbers at 0, so com10 becomes ttyS9. COM0 would come out as
// minus one; it is handled like any other bare name and only gets /dev/ in front, as do COM and
// COMX.
INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    ::testing::Values(PathCase{"Com1", "COM1", "/dev/ttyS0"},
                      PathCase{"LowerCaseCom10", "com10", "/dev/ttyS9"},
                      PathCase{"MixedCase", "Com3", "/dev/ttyS2"},
                      PathCase{"AbsolutePath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      PathCase{"BareName", "ttyUSB0", "/dev/ttyUSB0"},
                      PathCase{"ComZeroIsNoComPort", "COM0", "/dev/COM0"},
                      PathCase{"ComWithoutNumber", "COM", "/dev/COM"},
                      PathCase{"ComWithLetters", "COMX", "/dev/COMX"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParityCase {
  const char* name;
  Parity parity;
};
void PrintTo(const ParityCase& row, std::ostream* os) { *os << row.name; }

class ParityTest : public ::testing::TestWithParam<ParityCase> {};

// Parity is checked on the settings to be requested, with no device open, because the Linux pty
// driver clears the parity bit and reading it back from a pty would prove nothing. That is also
// why LineSettingsTest never compares it.
TEST_P(ParityTest, RequestedOfTheDriver) {
  const auto line = platform::termios_linux::requestedLineSettings(9600, GetParam().parity);
  EXPECT_EQ(line.parity, GetParam().parity);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_EQ(line.stopBits, 1);
  // Checking and marking stay off for every parity, not just None: the parity is asked of the
  // line, but input is not filtered by it.
  EXPECT_FALSE(line.parityCheck);
  EXPECT_FALSE(line.markParityErrors);
}

INSTANTIATE_TEST_SUITE_P(
    Parities, ParityTest,
    ::testing::Values(ParityCase{"None", Parity::None}, ParityCase{"Odd", Parity::Odd},
                      ParityCase{"Even", Parity::Even}, ParityCase{"Mark", Parity::Mark},
                      ParityCase{"Space", Parity::Space}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaudCase {
  const char* name;
  platform::BaudRate baud;
  Parity parity;
};
void PrintTo(const BaudCase& row, std::ostream* os) { *os << row.name; }

class LineSettingsTest : public ::testing::TestWithParam<BaudCase> {};

// Opens a pty with the row's baud and parity, then reads the settings back through the device's
// own descriptor, so this shows what the kernel holds and not merely what was asked.
TEST_P(LineSettingsTest, RawEightBitsOneStopNoFlowControlAnyBaud) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), GetParam().baud, GetParam().parity);
  ASSERT_TRUE(device);
  platform::termios_linux::LineSettings line;
  ASSERT_TRUE(platform::termios_linux::readLineSettings(device->fd(), line));
  // The rate must come back exactly, not as the nearest standard one: 31250 and 7 have no B
  // constant in termios, so they pass only if the rate is set as a plain number.
  EXPECT_EQ(line.baud, GetParam().baud);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_EQ(line.stopBits, 1);
  EXPECT_FALSE(line.hardwareFlow);
  EXPECT_FALSE(line.softwareFlow);
  EXPECT_FALSE(line.parityCheck);
  EXPECT_FALSE(line.markParityErrors);
  EXPECT_FALSE(line.canonical);
  EXPECT_FALSE(line.echo);
  EXPECT_FALSE(line.outputProcessing);
  // With the receiver off no input would arrive, and with modem lines heeded a port without
  // carrier could block or hang up.
  EXPECT_TRUE(line.receiverOn);
  EXPECT_TRUE(line.ignoreModemLines);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LineSettingsTest,
    ::testing::Values(BaudCase{"Standard9600", 9600, Parity::None}, BaudCase{"Standard19200Odd", 19200, Parity::Odd},
                      BaudCase{"Standard600Even", 600, Parity::Even}, BaudCase{"Midi31250Mark", 31250, Parity::Mark},
                      BaudCase{"Odd7Space", 7, Parity::Space}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialDeviceOpen, RefusesWhatCannotBeAPort) {
  PtyPair pty;
  // mkstemp writes the real name over the X's, so the string has to be writable. It also creates
  // the file, and only the path is needed from then on.
  std::string regularFile = ::testing::TempDir() + "serial_device_test.XXXXXX";
  const int fd = mkstemp(regularFile.data());
  ASSERT_GE(fd, 0);
  close(fd);
  struct Refusal {
    const char* what;
    std::string name;
    platform::BaudRate baud;
    Parity parity;
    OpenError::Kind kind;
  };
  // The last three rows name a working pty, so the baud or the parity is the only thing left to
  // refuse. The cast lets 5 through as a Parity, which open() must then reject at run time.
  for (const Refusal& r :
       {Refusal{"missing", regularFile + ".missing", 9600, Parity::None, OpenError::Kind::NotFound},
        Refusal{"regular file", regularFile, 9600, Parity::None, OpenError::Kind::NotATerminal},
        Refusal{"baud 0", pty.slavePath(), 0, Parity::None, OpenError::Kind::SettingsRefused},
        Refusal{"baud -1", pty.slavePath(), -1, Parity::None, OpenError::Kind::SettingsRefused},
        Refusal{"parity 5", pty.slavePath(), 9600, static_cast<Parity>(5), OpenError::Kind::SettingsRefused}}) {
    // Made anew for each row, so a kind left by an earlier refusal cannot satisfy a later one.
    OpenError error;
    EXPECT_FALSE(SerialDevice::open(r.name, r.baud, r.parity, &error)) << r.what;
    EXPECT_EQ(error.kind, r.kind) << r.what << ": " << error.detail;
  }
  std::filesystem::remove(regularFile);
  // None of the refusals left the port held.
  EXPECT_TRUE(SerialDevice::open(pty.slavePath(), 9600, Parity::None));
}

// Two locks keep a port to one user: TIOCEXCL makes the kernel refuse any later open of the
// terminal with EBUSY, except one with CAP_SYS_ADMIN; flock refuses root as well, and is all
// another program's lock gives. The test command runs these tests once as nobody too, since as
// root only the flock is ever seen to refuse.
TEST(SerialDeviceOpen, ExclusiveUntilClosed) {
  PtyPair pty;
  auto first = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(first);
  OpenError error;
  // An flock belongs to the open file description, not the process, so a second open in this same
  // process conflicts just as one from another program would.
  EXPECT_FALSE(SerialDevice::open(pty.slavePath(), 9600, Parity::None, &error));
  EXPECT_EQ(error.kind, OpenError::Kind::Busy) << error.detail;
  // The object lives on after close(), so the open below succeeds because of close() and not
  // because of the destructor.
  first->close();
  EXPECT_TRUE(SerialDevice::open(pty.slavePath(), 9600, Parity::None));
}

namespace {

// CAP_SYS_ADMIN in the effective set, which lets an open pass TIOCEXCL.
bool passesExclusiveMode() {
  // The CapEff line holds a hexadecimal mask. Seven characters of label are cut off, stoull skips
  // the tab after them, and the shift brings bit 21, CAP_SYS_ADMIN, down to bit 0: a mask of
  // 0x200000 gives 1, a mask of 0 gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 21) & 1;
  // Reached only if the file or its CapEff line cannot be read; being root then stands in for the
  // capability.
  return geteuid() == 0;
}

// A plain open that takes neither lock. O_NONBLOCK keeps it from waiting for carrier, and O_NOCTTY
// keeps the pty from becoming the controlling terminal. The caller owns the descriptor, or gets -1
// with errno set.
int openLikeAnotherProgram(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

TEST(SerialDeviceOpen, WithoutPrivilegeTheKernelRefusesASecondOpenAsBusy) {
  if (passesExclusiveMode())
    GTEST_SKIP() << "this user passes TIOCEXCL; the test command runs these tests as nobody too";
  PtyPair pty;
  auto first = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(first);

  // errno is copied right after the open, because the close and the checks that follow may change
  // it.
  errno = 0;
  const int other = openLikeAnotherProgram(pty.slavePath());
  const int refusal = errno;
  if (other >= 0) ::close(other);
  EXPECT_EQ(other, -1) << "TIOCEXCL let a second open through";
  EXPECT_EQ(refusal, EBUSY) << std::strerror(refusal);

  // The same refusal reaches the tool as a busy port, from the open itself, not from the lock.
  OpenError error;
  EXPECT_FALSE(SerialDevice::open(pty.slavePath(), 9600, Parity::None, &error));
  EXPECT_EQ(error.kind, OpenError::Kind::Busy) << error.detail;
  // The text tells the two refusals apart: here it must carry the EBUSY message of the failed
  // open, while a refusal by flock mentions the lock, as the next test expects.
  EXPECT_NE(error.detail.find(std::strerror(EBUSY)), std::string::npos) << error.detail;

  first->close();
  // Exclusive mode is a flag on the terminal, not on the descriptor, so a plain open has to
  // succeed here to show that the port was released.
  const int afterClose = openLikeAnotherProgram(pty.slavePath());
  EXPECT_GE(afterClose, 0) << std::strerror(errno);
  if (afterClose >= 0) ::close(afterClose);
}

// The other program opens first and never sets TIOCEXCL, so the device's open itself goes through
// and only the flock can turn it away. This holds for root too.
TEST(SerialDeviceOpen, APortLockedByAnotherProgramIsBusy) {
  PtyPair pty;
  const int other = openLikeAnotherProgram(pty.slavePath());
  ASSERT_GE(other, 0) << std::strerror(errno);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

  OpenError error;
  EXPECT_FALSE(SerialDevice::open(pty.slavePath(), 9600, Parity::None, &error));
  EXPECT_EQ(error.kind, OpenError::Kind::Busy) << error.detail;
  EXPECT_NE(error.detail.find("lock"), std::string::npos) << error.detail;

  ::close(other);
  // Closing the only descriptor on that open file ended its flock, so nothing has to unlock it
  // explicitly.
  EXPECT_TRUE(SerialDevice::open(pty.slavePath(), 9600, Parity::None));
}

TEST(SerialDeviceIo, ReadsWritesCountsAndPurges) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::Even);
  ASSERT_TRUE(device);
  std::uint8_t buffer[16];
  // With nothing waiting, read() returns 0 at once instead of blocking; a closed or lost device
  // has results of its own.
  EXPECT_EQ(device->read(buffer, sizeof buffer), 0);

  // Bytes that a parity check or CR/LF translation would alter come through as sent.
  const std::vector<std::uint8_t> reply = {0x0D, 0x0A, 0xFF, 0x00, 0x11, 0x13, 0x7F};
  // 0x11 and 0x13 are XON and XOFF, which software flow control would swallow; 0x7F is the usual
  // erase character, which canonical mode would act on; 0xFF would be doubled if parity errors
  // were marked.
  pty.write(reply);
  ASSERT_EQ(device->waitReadable(5000), SerialDevice::WaitResult::Readable);
  std::vector<std::uint8_t> received;
  // One read may return only part of the seven bytes, so the loop collects until all are there. A
  // wait that times out ends it too, and the comparison below then fails.
  while (received.size() < reply.size() && device->waitReadable(5000) == SerialDevice::WaitResult::Readable) {
    const int got = device->read(buffer, sizeof buffer);
    ASSERT_GE(got, 0);
    received.insert(received.end(), buffer, buffer + got);
  }
  EXPECT_EQ(received, reply);

  // With output processing on, the final 0x0A could go out as 0x0D 0x0A and the far end would see
  // five bytes instead of four.
  const std::vector<std::uint8_t> request = {0x01, 0x03, 0x0D, 0x0A};
  EXPECT_EQ(device->writeAll(request.data(), request.size()), request.size());
  EXPECT_EQ(pty.read(request.size()), request);

  pty.write({1, 2, 3});
  // Bytes written to the master reach the slave's queue a little later. Purging before all three
  // are there could let the rest arrive afterwards and spoil the zero count.
  ASSERT_TRUE(testsupport::waitUntil([&] { return device->bytesWaiting() == 3; }));
  EXPECT_TRUE(device->purge(true, true));
  EXPECT_EQ(device->bytesWaiting(), 0);
  EXPECT_EQ(device->waitReadable(0), SerialDevice::WaitResult::TimedOut);
}

TEST(SerialDeviceIo, WriteAllFinishesAcrossShortWritesAndGivesUpAtTheDeadline) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(device);
  // Far more than the pty holds: the kernel takes it in parts while the reader drains.
  std::vector<std::uint8_t> big(256 * 1024);
  // The pattern runs through all 256 byte values before it repeats, for example 37 * 7 = 259 is
  // stored as 3, so a stream shifted by fewer than 256 bytes does not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // The reader needs a thread of its own: writeAll() does not return until everything is taken or
  // its deadline passes, so reading after it would come too late.
  auto reader = std::async(std::launch::async, [&] { return pty.read(big.size(), 30s); });
  EXPECT_EQ(device->writeAll(big.data(), big.size(), 30s), big.size());
  EXPECT_EQ(reader.get(), big);

  // Nobody reads: the write stops at its deadline instead of hanging.
  const std::size_t written = device->writeAll(big.data(), big.size(), 50ms);
  // writeAll() returns how many bytes went out, so a count below the size is how a caller learns
  // of the timeout. The pty may still have taken some, hence no exact number.
  EXPECT_LT(written, big.size());
}

TEST(SerialDeviceWait, CloseWakesAPendingWaitAndEveryCallFailsAfterIt) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(device);
  // A timeout of -1 sets no limit, so with no data coming only close() can end this wait.
  auto waiter = std::async(std::launch::async, [&] { return device->waitReadable(-1); });
  // The waiter may or may not be inside poll yet; either way close() must end it.
  device->close();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), SerialDevice::WaitResult::Woken);

  std::uint8_t byte = 0;
  EXPECT_FALSE(device->isOpen());
  EXPECT_EQ(device->fd(), -1);
  // The wake-up is lasting: a wait begun after close() returns at once, even without a time limit.
  EXPECT_EQ(device->waitReadable(-1), SerialDevice::WaitResult::Woken);
  EXPECT_EQ(device->bytesWaiting(), SerialDevice::Closed);
  EXPECT_EQ(device->read(&byte, 1), SerialDevice::Closed);
  // writeAll() returns a byte count, so a closed port shows as 0 written and not as Closed.
  EXPECT_EQ(device->writeAll(&byte, 1), 0u);
  EXPECT_FALSE(device->purge(true, true));
}

// Closing the master hangs the tty up, as pulling a USB adapter does: the device is gone
// while the port stays open, and every call says so until the port is closed.
TEST(SerialDeviceGone, AHungUpDeviceIsGoneNotClosed) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(device);
  pty.write({0x01, 0x03});
  // Both bytes are known to be queued, and stay unread, when the master closes. The calls below
  // must still say Gone, so input left over at a hang-up is not handed out.
  ASSERT_TRUE(testsupport::waitUntil([&] { return device->bytesWaiting() == 2; }));
  pty.closeMaster();

  std::uint8_t buffer[4];
  EXPECT_EQ(device->waitReadable(5000), SerialDevice::WaitResult::Gone);
  EXPECT_EQ(device->waitReadable(-1), SerialDevice::WaitResult::Gone);
  EXPECT_EQ(device->bytesWaiting(), SerialDevice::Gone);
  EXPECT_EQ(device->read(buffer, sizeof buffer), SerialDevice::Gone);
  // A lost device does not close itself: the port counts as open until its owner calls close(),
  // and from then on Closed and Woken replace Gone.
  EXPECT_TRUE(device->isOpen());

  device->close();
  EXPECT_EQ(device->waitReadable(-1), SerialDevice::WaitResult::Woken);
  EXPECT_EQ(device->bytesWaiting(), SerialDevice::Closed);
  EXPECT_EQ(device->read(buffer, sizeof buffer), SerialDevice::Closed);
}

TEST(SerialDeviceGone, EndsAPendingWait) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(device);
  auto waiter = std::async(std::launch::async, [&] { return device->waitReadable(-1); });
  // The hang-up may come before or during the poll, and the result is the same. It is Gone, where
  // close() would give Woken, so the waiter can tell a lost device from a port closed on its own
  // side.
  pty.closeMaster();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), SerialDevice::WaitResult::Gone);
}

// The counterpart to the hang-up tests: a plain read() of a hung-up terminal can return 0 as well,
// so 0 bytes alone must not be taken for a lost device.
TEST(SerialDeviceGone, AnOpenLineWithNothingToReadIsNotGone) {
  PtyPair pty;
  auto device = SerialDevice::open(pty.slavePath(), 9600, Parity::None);
  ASSERT_TRUE(device);
  std::uint8_t byte = 0;
  EXPECT_EQ(device->read(&byte, 1), 0);
  EXPECT_EQ(device->bytesWaiting(), 0);
  EXPECT_EQ(device->waitReadable(0), SerialDevice::WaitResult::TimedOut);
}
