// The serial port object, its receive watcher and OpenCommPort, against real pseudo-terminals.
#include "link/UCommTrm.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "link/link_testing.h"
#include "platform/serial_device.h"
#include "platform/termios_linux.h"
#include "settings/comm_settings.h"
#include "settings/settings_testing.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using namespace commlink;
using platform::Parity;
using testsupport::PtyPair;
using testsupport::waitUntil;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the main window as the target of WM_COMM_RXCHAR; with a device to look at,
// it notes how many bytes were waiting at each post.
class CountingTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override {
    std::lock_guard lock(mutex_);
    ++posts_;
    if (device_) waitingAtPost_.push_back(device_->bytesWaiting());
    return accept_;
  }
  void postPortGone() override { ++gonePosts; }
  int posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void lookAt(std::shared_ptr<commlink::Line> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
  }
  std::vector<int> waitingAtPost() const {
    std::lock_guard lock(mutex_);
    return waitingAtPost_;
  }
  std::atomic<int> gonePosts{0};
  bool waitForPosts(int count) {
    return waitUntil([&] { return posts() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  int posts_ = 0;
  bool accept_ = true;
  std::shared_ptr<commlink::Line> device_;
  std::vector<int> waitingAtPost_;
};

// Stands in for the status pane and the message box, keeping the order of what they showed.
class Recorder : public StatusPane, public platform::MessageSink {
 public:
  void setCommStateText(const std::string& text) override {
    if (throwOnStatus) throw std::runtime_error("status pane gone");
    events.push_back("status:" + text);
  }
  void showMessage(const std::string& text) override { events.push_back("box:" + text); }

  std::vector<std::string> events;
  bool throwOnStatus = false;
};

// What the reception drain does: take every byte, then release the watcher.
Bytes drainAndRelease() {
  Bytes bytes;
  std::uint8_t byte;
  while (CommHandle->bytesWaiting() > 0 && CommHandle->read(&byte, 1) == 1) bytes.push_back(byte);
  RxReadyEvent->set();
  return bytes;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkStateForTesting();
    std::string pattern = ::testing::TempDir() + "comm_trm_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    settings::setSettingsPathForTesting((dir_ / "default.ini").string());
  }
  void TearDown() override {
    ResetLinkStateForTesting();
    settings::setSettingsPathForTesting("");
    fs::remove_all(dir_);
  }

  void writeSettings(const std::string& port, const std::string& baud, const std::string& parity) {
    std::ofstream(dir_ / "default.ini", std::ios::binary | std::ios::trunc)
        << "[COMMSET]\r\nCOMMPORT=" << port << "\r\nCOMMBAUD=" << baud << "\r\nCOMMPARITY=" << parity << "\r\n";
  }
  void createOn(const std::string& port) {
    CommLink = TCommTrm::Create(&target_, port, 9600, Parity::None);
    ASSERT_TRUE(CommHandle);
  }
  std::string missingPort() const { return (dir_ / "no-such-port").string(); }
  // As the window does: COMMSET read, then the port opened on it.
  void openFromSettings() { OpenCommPort(settings::readPortSettings(), &target_, recorder_, recorder_); }

  fs::path dir_;
  CountingTarget target_;
  Recorder recorder_;
};

const Bytes kRequestFrame = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35, 0x84, 0x21};

}  // namespace

TEST_F(LinkTest, SendFramePutsTheBytesAndTheirCrcOnTheLine) {
  PtyPair controller;
  createOn(controller.slavePath());
  CommLink->SendFrame("01 03 01 00 00 35");
  EXPECT_EQ(controller.read(8), kRequestFrame);
  EXPECT_EQ(CommLink->FLastRequest, "01 03 01 00 00 35");
  EXPECT_EQ(CommLink->sendCount(), 1u);
  EXPECT_EQ(CommLink->Crc16(kRequestFrame.data(), 6), 0x2184);
}

TEST_F(LinkTest, SecondSendPurgesTheReplyLeftUnread) {
  PtyPair controller;
  createOn(controller.slavePath());
  CommLink->SendFrame("01 03 01 00 00 35");
  ASSERT_EQ(controller.read(8), kRequestFrame);
  controller.write({0x01, 0x03, 0x02, 0x12, 0x34});
  ASSERT_TRUE(waitUntil([] { return CommHandle->bytesWaiting() == 5; }));

  CommLink->SendFrame("01 03 01 00 00 35");
  EXPECT_EQ(CommHandle->bytesWaiting(), 0);
  EXPECT_EQ(controller.read(8), kRequestFrame);
  EXPECT_EQ(CommLink->sendCount(), 2u);
}

TEST_F(LinkTest, BadOrEmptyTextWritesNothingAndKeepsTheLastRequest) {
  PtyPair controller;
  createOn(controller.slavePath());
  CommLink->SendFrame("01 03 01 00 00 35");
  ASSERT_EQ(controller.read(8), kRequestFrame);
  controller.write({0xAA, 0xBB});
  ASSERT_TRUE(waitUntil([] { return CommHandle->bytesWaiting() == 2; }));

  try {
    CommLink->SendFrame("0x01 03 01 00 00 35");
    ADD_FAILURE() << "a bad token was sent";
  } catch (const FrameTextError& e) {
    EXPECT_STREQ(e.what(), "'$0x01' is not a valid integer value");
  }
  EXPECT_NO_THROW(CommLink->SendFrame(""));
  EXPECT_NO_THROW(CommLink->SendFrame(" \t  "));
  EXPECT_EQ(CommHandle->bytesWaiting(), 2);  // nothing was purged either
  EXPECT_EQ(CommLink->FLastRequest, "01 03 01 00 00 35");
  EXPECT_EQ(CommLink->sendCount(), 1u);

  // The next frame is the first thing the controller sees after the good one.
  CommLink->SendFrame("02 03 01 00 00 35");
  const Bytes second = controller.read(8);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), (Bytes{0x02, 0x03, 0x01, 0x00, 0x00, 0x35}));
}

TEST_F(LinkTest, WithoutAPortSendFrameDoesNothingAtAll) {
  CommLink = TCommTrm::Create(&target_, missingPort(), 9600, Parity::None);
  ASSERT_FALSE(CommHandle);
  EXPECT_NO_THROW(CommLink->SendFrame("zz not even a frame"));
  EXPECT_NO_THROW(CommLink->SendFrame("01 03 01 00 00 35"));
  EXPECT_EQ(CommLink->FLastRequest, "");
  EXPECT_EQ(CommLink->sendCount(), 0u);
}

TEST_F(LinkTest, WatcherPostsAtMostOnceUntilRxReadyEventIsSignalled) {
  PtyPair controller;
  createOn(controller.slavePath());
  controller.write({0x01});
  ASSERT_TRUE(target_.waitForPosts(1));

  // More characters while the notification is outstanding: the watcher parks.
  controller.write({0x03, 0x02});
  ASSERT_TRUE(waitUntil([] { return RxReadyEvent->waiterCount() == 1; }));
  EXPECT_EQ(target_.posts(), 1);
  EXPECT_FALSE(RxReadyEvent->isSet());

  // The drain takes everything there is and releases it. The characters it took raise no
  // notification of their own: the next one comes with the next characters.
  ASSERT_TRUE(waitUntil([] { return CommHandle->bytesWaiting() == 3; }));
  EXPECT_EQ(drainAndRelease(), (Bytes{0x01, 0x03, 0x02}));
  controller.write({0x04});
  ASSERT_TRUE(target_.waitForPosts(2));
  EXPECT_EQ(target_.posts(), 2);
}

// One notification per reception: every post finds characters waiting, none comes for a
// queue that a drain has already emptied.
TEST_F(LinkTest, WatcherPostsOncePerReceptionAndNeverForAnEmptiedQueue) {
  PtyPair controller;
  createOn(controller.slavePath());
  target_.lookAt(CommHandle);
  for (int reception = 1; reception <= 4; ++reception) {
    controller.write({0x01});
    ASSERT_TRUE(target_.waitForPosts(reception));
    // More characters arrive while the notification is outstanding, as a reply's rest does.
    controller.write({0x03, 0x02});
    ASSERT_TRUE(waitUntil([] { return RxReadyEvent->waiterCount() == 1; }));
    ASSERT_TRUE(waitUntil([] { return CommHandle->bytesWaiting() == 3; }));
    EXPECT_EQ(drainAndRelease(), (Bytes{0x01, 0x03, 0x02}));
  }
  controller.write({0x04});
  ASSERT_TRUE(target_.waitForPosts(5));
  EXPECT_EQ(target_.posts(), 5);
  const std::vector<int> waiting = target_.waitingAtPost();
  EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](int n) { return n > 0; }))
      << ::testing::PrintToString(waiting);
}

TEST_F(LinkTest, ClosePortEndsThePendingWaitAndTheWatcher) {
  PtyPair controller;
  createOn(controller.slavePath());
  ASSERT_TRUE(waitUntil([] { return liveWatcherCount() == 1; }));
  CommLink->ClosePort();
  EXPECT_FALSE(CommHandle);
  EXPECT_FALSE(WatchRunning);
  EXPECT_TRUE(waitUntil([] { return liveWatcherCount() == 0; }));
  EXPECT_EQ(target_.posts(), 0);
}

TEST_F(LinkTest, EndingTheWatcherReleasesItFromRxReadyEventWithoutAPost) {
  PtyPair controller;
  createOn(controller.slavePath());
  controller.write({0x01});
  ASSERT_TRUE(target_.waitForPosts(1));
  controller.write({0x02});
  ASSERT_TRUE(waitUntil([] { return RxReadyEvent->waiterCount() == 1; }));

  closePortAndEndWatcher();
  EXPECT_EQ(liveWatcherCount(), 0);
  EXPECT_FALSE(WatchThread.joinable());
  EXPECT_EQ(target_.posts(), 1);
}

// A pulled adapter stays gone: the watcher says so once and ends instead of passing on it.
TEST_F(LinkTest, VanishedDeviceIsReportedOnceAndEndsTheWatcher) {
  std::atomic<int> pauses{0};
  setFailedPassPauseForTesting([&] { ++pauses; });
  PtyPair controller;
  createOn(controller.slavePath());
  ASSERT_TRUE(waitUntil([] { return liveWatcherCount() == 1; }));
  controller.closeMaster();
  ASSERT_TRUE(waitUntil([] { return liveWatcherCount() == 0; }));
  EXPECT_EQ(target_.gonePosts, 1);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(target_.posts(), 0);
  // The port itself stays as it was until the window closes it.
  EXPECT_NE(CommHandle, nullptr);
}

TEST_F(LinkTest, ClosingThePortIsNoDeviceGone) {
  PtyPair controller;
  createOn(controller.slavePath());
  CommLink->ClosePort();
  ASSERT_TRUE(waitUntil([] { return liveWatcherCount() == 0; }));
  EXPECT_EQ(target_.gonePosts, 0);
}

TEST_F(LinkTest, MissingPortShowsTheBoxThenTheStatusAndLeavesNoWatcher) {
  writeSettings(missingPort(), "9600", "0");
  openFromSettings();
  ASSERT_EQ(recorder_.events.size(), 2u);
  EXPECT_EQ(recorder_.events[0].rfind("box:串口打开失败！\n设备不存在：" + missingPort() + "；", 0), 0u)
      << recorder_.events[0];
  EXPECT_EQ(recorder_.events[1], "status: 通讯口尚未打开！ ");
  ASSERT_NE(CommLink, nullptr);
  EXPECT_EQ(CommLink->FPortName, missingPort());
  EXPECT_FALSE(CommHandle);
  EXPECT_TRUE(waitUntil([] { return liveWatcherCount() == 0; }));
}

TEST_F(LinkTest, AnErrorWhileOpeningShowsPortNotFound) {
  PtyPair controller;
  writeSettings(controller.slavePath(), "9600", "0");
  recorder_.throwOnStatus = true;
  openFromSettings();
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"box:未发现" + controller.slavePath() + "串口！"}));
}

struct StatusCase {
  const char* name;
  const char* baud;
  const char* parity;
  const char* shown;  // the status text after the port name
};
void PrintTo(const StatusCase& row, std::ostream* os) { *os << row.name; }

class OpenCommPortStatusTest : public LinkTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OpenCommPortStatusTest, ShowsPortBaudAndParity) {
  PtyPair controller;
  writeSettings(controller.slavePath(), GetParam().baud, GetParam().parity);
  openFromSettings();
  ASSERT_TRUE(CommHandle);
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"status:串口打开," + controller.slavePath() + GetParam().shown}));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OpenCommPortStatusTest,
    ::testing::Values(StatusCase{"Even19200", "19200", "2", ",19200,EVENPARITY "},
                      StatusCase{"BaudNotANumber", "abc", "0", ",9600,NOPARITY "},
                      StatusCase{"BaudInHex", "0x4B00", "1", ",19200,ODDPARITY "},
                      StatusCase{"ParitySevenIsNone", "9600", "7", ",9600,NOPARITY "},
                      StatusCase{"Parity258KeepsLowByte", "9600", "258", ",9600,EVENPARITY "},
                      StatusCase{"ParityMinusOneIsNone", "9600", "-1", ",9600,NOPARITY "},
                      StatusCase{"Mark", "4800", "3", ",4800,MARKPARITY "},
                      StatusCase{"Space", "600", "4", ",600,SPACEPARITY "}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings reach the line as given, typed from the caller to the driver.
TEST_F(LinkTest, OpensOnTheSettingsItIsGiven) {
  PtyPair controller;
  OpenCommPort({controller.slavePath(), 4800, Parity::Mark}, &target_, recorder_, recorder_);
  ASSERT_TRUE(CommHandle);
  EXPECT_EQ(CommLink->FBaudRate, 4800);
  EXPECT_EQ(CommLink->FParity, Parity::Mark);
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"status:串口打开," + controller.slavePath() + ",4800,MARKPARITY "}));
  platform::termios_linux::LineSettings line;
  ASSERT_TRUE(platform::termios_linux::readLineSettings(CommHandle->pollFd(), line));
  EXPECT_EQ(line.baud, 4800);
}

TEST_F(LinkTest, ReopenOntoAChangedPortTakesTheNewOneWithOneWatcherAtATime) {
  PtyPair first, second;
  writeSettings(first.slavePath(), "9600", "0");
  openFromSettings();
  TCommTrm* const link = CommLink;
  ASSERT_TRUE(CommHandle);
  // Leave the old watcher parked on RxReadyEvent, the hardest one to end.
  first.write({0x01});
  ASSERT_TRUE(target_.waitForPosts(1));
  first.write({0x02});
  ASSERT_TRUE(waitUntil([] { return RxReadyEvent->waiterCount() == 1; }));

  writeSettings(second.slavePath(), "19200", "2");
  openFromSettings();
  EXPECT_EQ(CommLink, link);
  EXPECT_EQ(CommLink->FPortName, second.slavePath());
  EXPECT_EQ(CommLink->FBaudRate, 19200);
  EXPECT_EQ(CommLink->FParity, Parity::Even);
  EXPECT_EQ(recorder_.events.back(), "status:串口打开," + second.slavePath() + ",19200,EVENPARITY ");
  EXPECT_EQ(target_.posts(), 1);  // the old watcher ended without posting
  // The old port was let go; the new one is held.
  EXPECT_TRUE(platform::SerialDevice::open(first.slavePath(), 9600, Parity::None));
  EXPECT_FALSE(platform::SerialDevice::open(second.slavePath(), 9600, Parity::None));

  second.write({0x05});
  ASSERT_TRUE(target_.waitForPosts(2));
  CommLink->SendFrame("01 03 01 00 00 35");
  EXPECT_EQ(second.read(8), kRequestFrame);
  EXPECT_EQ(liveWatcherCount(), 1);
  EXPECT_EQ(peakWatcherCount(), 1);
}

TEST_F(LinkTest, ReopenOntoTheSamePortOpensItAgain) {
  PtyPair controller;
  writeSettings(controller.slavePath(), "9600", "0");
  openFromSettings();
  openFromSettings();
  const std::string open = "status:串口打开," + controller.slavePath() + ",9600,NOPARITY ";
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{open, open}));
  controller.write({0x07});
  EXPECT_TRUE(target_.waitForPosts(1));
  EXPECT_EQ(peakWatcherCount(), 1);
}

// A watcher still running when the program ends must not take the process down.
TEST(LinkExit, ProcessExitsCleanlyWithALiveWatcher) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PtyPair controller;
        CountingTarget target;
        CommLink = TCommTrm::Create(&target, controller.slavePath(), 9600, Parity::None);
        std::exit(CommHandle ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        PtyPair controller;
        CountingTarget target;
        CommLink = TCommTrm::Create(&target, controller.slavePath(), 9600, Parity::None);
        // Exits with 2 unless the watcher is parked on RxReadyEvent when the process ends.
        controller.write({0x01});
        const bool posted = target.waitForPosts(1);
        controller.write({0x02});
        const bool parked = posted && waitUntil([] { return RxReadyEvent->waiterCount() == 1; });
        std::exit(parked ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}
