// The adapter pulled while the tool polls it, and plugged in again: the loss said once in the
// pane, no box, threads that sleep while the port is away, and polling that goes on by itself
// once a device is back at the port's stable name.
#include <unistd.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "link/port_recovery.h"
#include "platform/termios_linux.h"
#include "protocol/requests.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"
#include "ui/uFrmSet.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Frame;
using testsupport::ScriptedController;

const Frame kCyclicRequest = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};

Frame answerWithVoltage(std::uint16_t ua) {
  std::vector<std::uint16_t> registers(53);
  registers[3] = ua;
  return testsupport::registerReply(1, registers);
}

// CPU time, in clock ticks, that each thread of this process has used so far, by thread id.
std::map<std::string, long> threadCpuTicks() {
  std::map<std::string, long> ticks;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The thread's name, in parentheses, may hold spaces; the fields after it do not.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
      if (k == 14) utime = std::stol(field);
      if (k == 15) stime = std::stol(field);
    }
    ticks[task.path().filename().string()] = utime + stime;
  }
  return ticks;
}

// The ticks used between two samples by the threads that were there at both.
long ticksBetween(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  long used = 0;
  for (const auto& [thread, ticks] : after)
    if (auto it = before.find(thread); it != before.end()) used += ticks - it->second;
  return used;
}

// What the pane says in full: its text, or its hint when the text is elided.
std::string paneSays(const TFrmMain& window) {
  const QString text = window.COMMSTATE->text();
  return (text.contains(QChar(0x2026)) ? window.COMMSTATE->toolTip() : text).toStdString();
}

// Between two looks at a condition: the event loop, asleep until an event comes or 20 ms pass,
// so that the test's own thread does not spin while the tool's threads are measured.
struct RunEventsAsleep {
  void operator()() const {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
};

bool waitAsleep(const std::function<bool()>& condition) {
  return testsupport::waitUntil(condition, std::chrono::seconds(10), RunEventsAsleep{});
}

class UnplugTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const fs::path byId = fs::path(folder.path().toStdString()) / "serial/by-id";
    fs::create_directories(byId);
    link = (byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
    storePort(link);
    settings::IniFile(settingsPath()).WriteString("Auto", "blank", "1");
  }

  // A device at the stable name, answering the cyclic read with this voltage.
  void plugIn(std::uint16_t ua) {
    line = std::make_unique<testsupport::PtyPair>();
    controller = std::make_unique<ScriptedController>(*line);
    controller->answer(kCyclicRequest, {{answerWithVoltage(ua)}});
    fs::remove(link);
    fs::create_symlink(line->slavePath(), link);
  }
  // The adapter pulled: its line hangs up and its stable name goes.
  void pullOut() {
    controller.reset();
    line->closeMaster();
    fs::remove(link);
  }

  std::string link;
  std::unique_ptr<testsupport::PtyPair> line;
  std::unique_ptr<ScriptedController> controller;
};

// At a baud rate and parity other than the default, which the port must keep when it comes back.
TEST_F(UnplugTest, PolledAdapterPulledIsSaidOnceAndPollingGoesOnWhenItIsBack) {
  storePort(link, 4800, 2);
  plugIn(2301);
  TFrmMain window;
  window.show();
  const std::string open = "串口打开," + link + ",4800,EVENPARITY ";
  ASSERT_EQ(paneSays(window), open);
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(uitest::waitUntil([&] { return window.labUA->Text() == "230.1"; }, std::chrono::seconds(15)));

  // From the pull on: the loss noticed, then attempts once a second, the cycle still on,
  // nothing sent, nothing shown but the pane, and every thread asleep in between.
  const auto before = threadCpuTicks();
  pullOut();
  const std::string lost = " 通讯口已断开！ " + link + " ";
  ASSERT_TRUE(waitAsleep([&] { return paneSays(window) == lost; }));
  EXPECT_EQ(commlink::CommHandle, nullptr);
  const int attemptsBefore = commlink::lostPortAttempts();
  int paneChanges = 0;
  std::string seen = paneSays(window);
  ASSERT_TRUE(waitAsleep([&] {
    if (paneSays(window) != seen) {
      ++paneChanges;
      seen = paneSays(window);
    }
    return commlink::lostPortAttempts() >= attemptsBefore + 3;
  }));
  const long used = ticksBetween(before, threadCpuTicks());
  const long perSecond = sysconf(_SC_CLK_TCK);
  // Three attempts take three seconds; a thread spinning on the gone device would use them all.
  EXPECT_LT(used, perSecond / 2) << used << " ticks of CPU from the pull to the third attempt";
  EXPECT_EQ(paneChanges, 0);
  EXPECT_EQ(paneSays(window), lost);
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_TRUE(window.Timer1->isActive());
  EXPECT_EQ(window.BitBtn1->text(), "停止");
  EXPECT_EQ(window.labUA->Text(), "230.1");

  // Plugged in again, the same stable name now leading to another device.
  plugIn(2302);
  ASSERT_TRUE(uitest::waitUntil([&] { return paneSays(window) == open; })) << paneSays(window);
  ASSERT_NE(commlink::CommHandle, nullptr);
  platform::termios_linux::LineSettings settings;
  ASSERT_TRUE(platform::termios_linux::readLineSettings(commlink::CommHandle->pollFd(), settings));
  EXPECT_EQ(settings.baud, 4800);
  // A pty keeps no parity bit of its own (its driver clears PARENB): the link's is the one.
  EXPECT_EQ(commlink::CommLink->FParity, platform::Parity::Even);
  ASSERT_TRUE(uitest::waitUntil([&] { return window.labUA->Text() == "230.2"; }, std::chrono::seconds(15)));
  EXPECT_EQ(controller->requests().front(), testsupport::withCrc(kCyclicRequest));
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
}

// Without polling the watcher alone notices the loss, and the port comes back all the same.
TEST_F(UnplugTest, IdlePortPulledAndPluggedInAgain) {
  plugIn(2301);
  TFrmMain window;
  pullOut();
  const std::string lost = " 通讯口已断开！ " + link + " ";
  ASSERT_TRUE(uitest::waitUntil([&] { return paneSays(window) == lost; })) << paneSays(window);
  plugIn(2302);
  ASSERT_TRUE(uitest::waitUntil([&] { return commlink::CommHandle != nullptr; }));
  EXPECT_EQ(paneSays(window), "串口打开," + link + ",9600,NOPARITY ");
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

}  // namespace

namespace {

// Another port chosen in the dialog while the adapter is away: the old one is no longer waited
// for, and the new one is opened as OK always does.
TEST_F(UnplugTest, PortChangedInTheDialogEndsTheWaitForTheOldOne) {
  plugIn(2301);
  TFrmMain window;
  pullOut();
  ASSERT_TRUE(uitest::waitUntil([] { return commlink::portLost(); }));
  testsupport::PtyPair other;
  bool failed = false;
  uitest::whenModal<TFrmSet>(
      [&](TFrmSet* dialog) {
        dialog->CommPort->setEntryText(QString());
        QTest::keyClicks(dialog->CommPort->lineEdit(), QString::fromStdString(other.slavePath()));
        EXPECT_FALSE(commlink::portLost());
        dialog->RzBitBtn2->click();
      },
      &failed);
  window.RzBitBtn3Click();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(commlink::portLost());
  ASSERT_NE(commlink::CommHandle, nullptr);
  EXPECT_EQ(paneSays(window), "串口打开," + other.slavePath() + ",9600,NOPARITY ");
  // The old adapter back at its name changes nothing now.
  plugIn(2302);
  EXPECT_FALSE(commlink::reopenLostPort(window));
  EXPECT_EQ(commlink::CommLink->FPortName, other.slavePath());
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

}  // namespace
