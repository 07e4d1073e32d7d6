// A port whose device goes while it is open: closed and said so once, tried again silently,
// reopened by its name when a device is back at it, over real ptys behind a symbolic link.
#include "link/port_recovery.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "link/link_testing.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using namespace commlink;
using testsupport::PtyPair;
using testsupport::waitUntil;

namespace {

class GoneTarget : public RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
  void postPortGone() override { ++gone; }
  std::atomic<int> gone{0};
};

class Recorder : public StatusPane, public platform::MessageSink {
 public:
  void setCommStateText(const std::string& text) override { events.push_back("status:" + text); }
  void showMessage(const std::string& text) override { events.push_back("box:" + text); }
  std::vector<std::string> events;
};

// A port known by a stable name: a link, as udev makes under /dev/serial/by-id, to a pty that
// can be pulled and another put in its place.
class LostPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkStateForTesting();
    std::string pattern = ::testing::TempDir() + "port_recovery_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    link_ = (dir_ / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
    plugIn();
    OpenCommPort({link_, 19200, platform::Parity::Even}, &target_, recorder_, recorder_);
    ASSERT_NE(CommHandle, nullptr);
    recorder_.events.clear();
  }
  void TearDown() override {
    ResetLinkStateForTesting();
    fs::remove_all(dir_);
  }

  // A new device at the link, as a replug onto whatever ttyUSB number the kernel gives.
  void plugIn() {
    line_ = std::make_unique<PtyPair>();
    fs::remove(link_);
    fs::create_symlink(line_->slavePath(), link_);
  }
  // The adapter pulled: the line hangs up, and udev takes its link away.
  void pullOut() {
    line_->closeMaster();
    fs::remove(link_);
  }

  fs::path dir_;
  std::string link_;
  std::unique_ptr<PtyPair> line_;
  GoneTarget target_;
  Recorder recorder_;
};

TEST_F(LostPortTest, PulledClosedOnceTriedSilentlyAndReopenedByItsName) {
  pullOut();
  ASSERT_TRUE(waitUntil([&] { return target_.gone == 1; }));
  ASSERT_TRUE(portDeviceGone());
  portGone(recorder_);
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_TRUE(portLost());
  EXPECT_EQ(liveWatcherCount(), 0);
  // A second report of the same loss, as the window's tick may make, changes nothing.
  portGone(recorder_);
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"status: 通讯口已断开！ " + link_ + " "});

  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_EQ(lostPortAttempts(), 2);
  EXPECT_EQ(recorder_.events.size(), 1u) << "a failed attempt says nothing";

  plugIn();
  ASSERT_TRUE(reopenLostPort(recorder_));
  EXPECT_FALSE(portLost());
  ASSERT_NE(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events.back(), "status:串口打开," + link_ + ",19200,EVENPARITY ");
  EXPECT_EQ(CommLink->FBaudRate, 19200);
  EXPECT_EQ(CommLink->FParity, platform::Parity::Even);
  // Requests reach the new device, and its replies raise notifications again.
  CommLink->SendFrame("01 03 01 00 00 35");
  EXPECT_EQ(line_->read(8).size(), 8u);
  EXPECT_TRUE(waitUntil([] { return liveWatcherCount() == 1; }));
  EXPECT_EQ(peakWatcherCount(), 1);
}

TEST_F(LostPortTest, AHealthyPortIsNotTakenForGone) {
  EXPECT_FALSE(portDeviceGone());
  portGone(recorder_);
  EXPECT_NE(CommHandle, nullptr);
  EXPECT_FALSE(portLost());
  EXPECT_TRUE(recorder_.events.empty());
  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_EQ(lostPortAttempts(), 0);
}

TEST_F(LostPortTest, ForgettingTheLostPortEndsTheAttempts) {
  pullOut();
  ASSERT_TRUE(waitUntil([] { return portDeviceGone(); }));
  portGone(recorder_);
  forgetLostPort();
  plugIn();
  EXPECT_FALSE(reopenLostPort(recorder_));
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_EQ(recorder_.events.size(), 1u);
}

// A port opened by the pty's own path: once that pty has gone its number is the next pty's, a
// line of somebody else's that the port must not take for its device back.
TEST(LostPty, ItsNumberGivenToANewPtyIsNotReopened) {
  ResetLinkStateForTesting();
  GoneTarget target;
  Recorder recorder;
  auto line = std::make_unique<PtyPair>();
  const std::string path = line->slavePath();
  OpenCommPort({path, 9600, platform::Parity::None}, &target, recorder, recorder);
  ASSERT_NE(CommHandle, nullptr);
  line->closeMaster();
  ASSERT_TRUE(waitUntil([] { return portDeviceGone(); }));
  portGone(recorder);
  ASSERT_TRUE(portLost());

  // The kernel hands out the lowest free number; a pty of a test beside this one may take it
  // first, so a few are opened until one has it.
  std::vector<std::unique_ptr<PtyPair>> others;
  PtyPair* reused = nullptr;
  for (int i = 0; i < 32 && !reused; ++i) {
    others.push_back(std::make_unique<PtyPair>());
    if (others.back()->slavePath() == path) reused = others.back().get();
  }
  if (!reused) {
    ResetLinkStateForTesting();
    GTEST_SKIP() << "no new pty took " << path;
  }
  EXPECT_FALSE(reopenLostPort(recorder));
  EXPECT_TRUE(portLost());
  EXPECT_EQ(CommHandle, nullptr);
  EXPECT_TRUE(reused->readAvailable().empty());
  ResetLinkStateForTesting();
}

}  // namespace
