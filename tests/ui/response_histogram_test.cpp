// The traffic monitor's response times beside its table: what goes into the histogram and its
// figures, through pause and clear; and the USB latency note of the monitor and the port dialog
// over a made-up sysfs.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QComboBox>
#include <QLineSeries>

#include <filesystem>
#include <memory>

#include "link/rtu_frame.h"
#include "protocol/requests.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/port_dialog_testing.h"
#include "ui/response_histogram.h"
#include "ui/traffic_model.h"
#include "ui/traffic_monitor.h"
#include "ui/uFrmSet.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using commlink::TrafficRecord;
using testsupport::Frame;

const Frame kCyclicRequest = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};

class ResponseTimesTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    storePort(line.slavePath());
    controller.answer(kCyclicRequest, {{testsupport::registerReply(0x01, std::vector<std::uint16_t>(53, 0x0100))}});
    window = std::make_unique<TFrmMain>();
    monitor = ui::openTrafficMonitor(window.get());
  }
  void TearDown() override {
    window.reset();
    WindowTest::TearDown();
  }
  void poll() {
    protocol::MeterID = 1;
    window->Timer1Timer();
  }
  // An exchange as the tap hands it over: the request, and after `ms` the reply as it came.
  void exchange(std::chrono::milliseconds start, std::chrono::milliseconds ms, Frame reply) {
    const auto at = [&](std::chrono::milliseconds t) {
      TrafficRecord record;
      record.at = base + t;
      record.wallClock = std::chrono::system_clock::now();
      return record;
    };
    TrafficRecord request = at(start);
    request.direction = TrafficRecord::Direction::Tx;
    request.bytes = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x02});
    request.baud = 9600;
    TrafficRecord answer = at(start + ms);
    answer.direction = TrafficRecord::Direction::Rx;
    answer.bytes = std::move(reply);
    monitor->model()->ingest({request, answer}, base + start + ms);
  }

  testsupport::PtyPair line;
  testsupport::ScriptedController controller{line};
  std::unique_ptr<TFrmMain> window;
  ui::TrafficMonitor* monitor = nullptr;
  const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
};

TEST_F(ResponseTimesTest, GoodRepliesOnlyMakeTheFiguresAndTheSuggestion) {
  ui::ResponseHistogram* histogram = monitor->histogram();
  EXPECT_EQ(histogram->figureText("p50Ms"), QStringLiteral("-"));
  EXPECT_EQ(histogram->figureText("suggestedMs"), QStringLiteral("-"));
  // Twenty good replies after 10, 20 ... 200 ms, and among them failures that are no
  // measure of the line: a bad CRC (which waited for the silence) and an exception.
  for (int i = 1; i <= 20; ++i) {
    exchange(std::chrono::milliseconds(i * 1000), std::chrono::milliseconds(i * 10),
             commlink::rtu::withCrc({0x01, 0x03, 0x04, 0, 1, 0, 2}));
    if (i % 5 == 0) {
      Frame bad = commlink::rtu::withCrc({0x01, 0x03, 0x04, 0, 1, 0, 2});
      bad.back() ^= 1;
      exchange(std::chrono::milliseconds(i * 1000 + 300), 900ms, bad);
      exchange(std::chrono::milliseconds(i * 1000 + 600), 5ms, commlink::rtu::withCrc({0x01, 0x83, 0x02}));
    }
  }
  histogram->refresh();
  EXPECT_EQ(monitor->counterText("crc"), QStringLiteral("4"));
  EXPECT_EQ(monitor->counterText("exceptions"), QStringLiteral("4"));
  EXPECT_EQ(histogram->stats().count(), 20u);
  EXPECT_EQ(histogram->figureText("p50Ms"), QStringLiteral("100.0 ms"));
  EXPECT_EQ(histogram->figureText("p95Ms"), QStringLiteral("190.0 ms"));
  EXPECT_EQ(histogram->figureText("p99Ms"), QStringLiteral("200.0 ms"));
  EXPECT_EQ(histogram->figureText("suggestedMs"), QStringLiteral("600.0 ms"));
  EXPECT_FALSE(histogram->outline()->points().isEmpty());

  // The list's 清除 empties the figures with it.
  QTest::mouseClick(monitor->clearButton(), Qt::LeftButton);
  EXPECT_EQ(histogram->stats().count(), 0u);
  EXPECT_EQ(histogram->figureText("p99Ms"), QStringLiteral("-"));
  EXPECT_TRUE(histogram->outline()->points().isEmpty());
}

// The tool's own polls of the pty: a pseudo-terminal answers in no time, so the suggestion is
// the measurement block's reply on the wire at 9600 baud, three times: 3 × 111 × 10 bits.
TEST_F(ResponseTimesTest, ThePtysRepliesSuggestTheWireFloorAndPausedRepliesStillCount) {
  ui::ResponseHistogram* histogram = monitor->histogram();
  poll();
  ASSERT_TRUE(uitest::waitUntil([&] { return histogram->stats().count() == 1; }));
  QTest::mouseClick(monitor->pauseButton(), Qt::LeftButton);
  poll();
  ASSERT_TRUE(uitest::waitUntil([&] { return histogram->stats().count() == 2; })) << "paused: still measured";
  histogram->refresh();
  const double p99 = histogram->stats().percentile(99);
  ASSERT_LT(p99, 115.0) << "a pty that took longer than the wire would";
  EXPECT_EQ(histogram->figureText("suggestedMs"), QStringLiteral("346.9 ms"));
}

TEST_F(ResponseTimesTest, TheChartStandsBesideTheTableNotOverIt) {
  poll();
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->histogram()->stats().count() == 1; }));
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->isVisible(); }));
  const QRect table = monitor->table()->geometry();
  const QRect chart = QRect(monitor->histogram()->mapTo(monitor, QPoint(0, 0)), monitor->histogram()->size());
  EXPECT_FALSE(table.intersects(chart)) << "table " << table.x() << "," << table.width() << " chart " << chart.x();
  EXPECT_LE(table.right(), chart.left());
  EXPECT_GT(table.width(), 600) << "the list keeps its room";
  EXPECT_TRUE(monitor->grab().toImage().save(QString::fromStdString(testsupport::binaryPath("traffic_monitor_histogram.png"))));
}

// A made-up machine whose ttyUSB0 is an FTDI adapter at its default 16 ms, with a stable name.
class UsbLatencyTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    root = tree.path();
    fs::create_directories(root / "sys/bus/usb-serial/devices/ttyUSB0");
    testsupport::writeBytes(root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
    fs::create_directories(root / "dev/serial/by-id");
    testsupport::writeBytes(root / "dev/ttyUSB0", "");
    fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ui::setPortDiscoveryRootForTesting(root.string());
  }
  void TearDown() override {
    ui::setPortDiscoveryRootForTesting("");
    WindowTest::TearDown();
  }
  testsupport::TempDir tree;
  fs::path root;
};

const QString kNoteAt9600 = QStringLiteral(
    "USB 适配器延迟 16 ms，大于 9600 波特下的帧间隔 3.6 ms，应答会被拖慢或拆成几段\n"
    "改为 1 ms（以 root 执行）：echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer");

TEST_F(UsbLatencyTest, PortDialogSaysSoBelowItsPanelAndGrowsOnlyMeanwhile) {
  storePort((root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_TRUE(dialog->UsbLatency->isVisibleTo(dialog));
  EXPECT_EQ(dialog->UsbLatency->text(), kNoteAt9600);
  EXPECT_GT(dialog->height(), 294);
  EXPECT_EQ(dialog->width(), 435);
  EXPECT_GE(dialog->UsbLatency->geometry().top(), dialog->RzPanel1->geometry().bottom());
  EXPECT_GE(dialog->RzPanel2->geometry().top(), dialog->UsbLatency->geometry().bottom());
  EXPECT_EQ(dialog->RzPanel2->geometry().bottom(), dialog->height() - 1);
  dialog->show();
  EXPECT_TRUE(dialog->grab().toImage().save(QString::fromStdString(testsupport::binaryPath("port_dialog_usb_latency.png"))));

  // At 1200 baud the gap outlasts the timer: the dialog as it always was.
  dialog->CommBaud->setEntryText(QStringLiteral("1200"));
  EXPECT_FALSE(dialog->UsbLatency->isVisibleTo(dialog));
  EXPECT_EQ(dialog->size(), QSize(435, 294));
  EXPECT_EQ(dialog->RzPanel2->geometry(), QRect(0, 248, 435, 46));
  dialog->CommBaud->setEntryText(QStringLiteral("19200"));
  EXPECT_TRUE(dialog->UsbLatency->text().startsWith(QStringLiteral("USB 适配器延迟 16 ms，大于 19200 波特下")));
  // Another port, no USB adapter.
  dialog->CommPort->setEntryText(QStringLiteral("COM1"));
  EXPECT_FALSE(dialog->UsbLatency->isVisibleTo(dialog));
  delete dialog.data();
}

TEST_F(UsbLatencyTest, TrafficMonitorSaysTheSameInOneLineAndClearsOnceTheTimerIsSet) {
  storePort((root / "dev/ttyUSB0").string());
  TFrmMain window;  // the made-up node is no terminal: its open fails in a box
  ui::TrafficMonitor* monitor = ui::openTrafficMonitor(&window);
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->isVisible(); }));
  EXPECT_TRUE(monitor->usbLatencyNote()->isVisible());
  EXPECT_EQ(monitor->usbLatencyNote()->text(), QString(kNoteAt9600).replace(QLatin1Char('\n'), QStringLiteral("；")));

  testsupport::writeBytes(root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "1\n");
  monitor->checkUsbLatency();
  EXPECT_FALSE(monitor->usbLatencyNote()->isVisible());
}

TEST_F(UsbLatencyTest, PortDialogKeepsTheRs485ModeBesideTheOtherSettings) {
  // A file without the key, OK untouched: the default is not written into it.
  storePort("COM1");
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommRs485->currentData().toString(), QStringLiteral("auto"));
  dialog->RzBitBtn2Click();
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("COMMSET", "RS485", "<absent>"), "<absent>");

  settings::IniFile(settingsPath()).WriteString("COMMSET", "RS485", "rts");
  dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommRs485->currentData().toString(), QStringLiteral("rts"));
  EXPECT_EQ(dialog->CommRs485->count(), 4);
  EXPECT_EQ(dialog->CommRs485->geometry(), QRect(96, 152, 153, 20));
  EXPECT_EQ(dialog->LabelRs485->geometry().right() + 1, 92);
  EXPECT_LT(dialog->CommRs485->geometry().bottom(), dialog->RzLabel1->geometry().top());
  dialog->CommRs485->setCurrentIndex(dialog->CommRs485->findData(QStringLiteral("kernel")));
  dialog->RzBitBtn2Click();
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("COMMSET", "RS485", ""), "kernel");

  // A value the tool does not know shows as auto, and OK stores auto.
  settings::IniFile(settingsPath()).WriteString("COMMSET", "RS485", "both");
  dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommRs485->currentData().toString(), QStringLiteral("auto"));
  dialog->RzBitBtn2Click();
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("COMMSET", "RS485", ""), "auto");
}

}  // namespace
