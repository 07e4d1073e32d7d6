// The monitor window: its link on the face, opened without a modal loop, closed and reopened
// with its records, the real tool's frames in it, and its controls.
#include "ui/traffic_monitor.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <memory>

#include "protocol/requests.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/traffic_model.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Frame;

// Six bytes without the checksum: address 01, function 03, first register 0x0100, then the count
// 0x0035, which is 53 registers.
const Frame kCyclicRequest = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};

// Runs the real main window against a scripted controller at the far end of a pty pair, so each
// test sees frames that really crossed a line. The base class supplies a fresh settings file and
// the message recorder.
class TrafficMonitorTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The base SetUp must come first, as it points the settings at this test's own folder; the
    // port is stored before the window is built.
    storePort(line.slavePath());
    // As many registers as the request asks for (0x35 = 53), so the reply's length fits the
    // request.
    std::vector<std::uint16_t> block(53, 0x0100);
    controller.answer(kCyclicRequest, {{testsupport::registerReply(0x01, block)}});
    window = std::make_unique<TFrmMain>();
    link = window->findChild<ui::LinkLabel*>(QStringLiteral("trafficMonitorLink"));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use link without
    // checking it.
    ASSERT_NE(link, nullptr);
  }
  void TearDown() override {
    // The window goes while the link and protocol state it works with still stand; the base
    // TearDown resets both.
    window.reset();
    WindowTest::TearDown();
  }

  // The cyclic request as a tick sends it, to address 01.
  void poll() {
    // The address is a global that SetUp resets, and it has to match the first byte of
    // kCyclicRequest, the one request the controller has an answer for.
    protocol::MeterID = 1;
    window->Timer1Timer();
  }

  // Declared before the controller, which is built on it, and so destroyed after it.
  testsupport::PtyPair line;
  testsupport::ScriptedController controller{line};
  std::unique_ptr<TFrmMain> window;
  // Found among the window's children and owned there; it dangles once window is reset.
  ui::LinkLabel* link = nullptr;
};

TEST_F(TrafficMonitorTest, LinkSitsBelowTheReadButtonWhiteAndUnderlinedOnTheBlackFace) {
  EXPECT_EQ(link->parentWidget(), window.get());
  EXPECT_EQ(link->geometry(), QRect(512, 150, 52, 12));
  EXPECT_EQ(link->text(), QStringLiteral("通讯监视"));
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->font().pixelSize(), window->Label37->font().pixelSize()) << "as the links of RzPanel8";
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  // QRect::bottom() is the last row inside the rectangle, so strictly less means the two share no
  // row.
  EXPECT_LT(window->BitBtn1->geometry().bottom(), link->geometry().top());

  window->show();
  ASSERT_TRUE(uitest::waitUntil([&] { return window->isVisible(); }));
  const QImage image = window->grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString(testsupport::binaryPath("main_window_monitor_link.png"))));
  int white = 0;
  // The link's own rectangle: rows 150 to 161 and columns 512 to 563, from its 52 by 12 size.
  for (int y = 150; y < 162; ++y)
    for (int x = 512; x < 564; ++x)
      if (image.pixelColor(x, y).lightness() > 200) ++white;
  EXPECT_GT(white, 40) << "the text and its underline";
  // Row 156 is half way down the link; column 510 lies just left of it and 590 well to its right,
  // so white may not spill over the face.
  EXPECT_EQ(image.pixelColor(510, 156), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(590, 156), QColor(Qt::black));
}

TEST_F(TrafficMonitorTest, OpensWithoutAModalLoopAndCatchesUpWhatCameWhileClosed) {
  window->show();
  QTest::mouseClick(link, Qt::LeftButton);
  // Asked for straight after the click: had the link run a modal loop, mouseClick would not have
  // returned yet.
  ui::TrafficMonitor* monitor = ui::trafficMonitorOf(window.get());
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_TRUE(monitor->isWindow());
  EXPECT_FALSE(monitor->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("通讯监视"));

  poll();
  // One poll makes two rows, the request at 0 and its reply at 1.
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->model()->rowCount() == 2; }));
  EXPECT_EQ(ui::verdictText(monitor->model()->row(1)), "OK");
  EXPECT_EQ(monitor->model()->row(0).bytes, testsupport::withCrc(kCyclicRequest));
  EXPECT_EQ(monitor->counterText("requests"), QStringLiteral("1"));
  EXPECT_EQ(monitor->counterText("good"), QStringLiteral("1"));
  EXPECT_NE(monitor->counterText("lastMs"), QStringLiteral("-"));
  // The measured time is shown, the wire-time estimate beside it in the tooltips.
  const ui::TrafficRow& reply = monitor->model()->row(1);
  // The estimate is optional, so it is checked before the tooltips below dereference it.
  ASSERT_TRUE(reply.wireMs);
  const QModelIndex response = monitor->model()->index(1, ui::TrafficModel::ResponseColumn);
  EXPECT_EQ(response.data(Qt::ToolTipRole).toString(), ui::wireTimeText(*reply.wireMs));
  EXPECT_EQ(monitor->findChild<QLabel*>(QStringLiteral("lastMs"))->toolTip(), ui::wireTimeText(*reply.wireMs));
  EXPECT_TRUE(window->Commstat->isEnabled()) << "the reply reached the window as well";

  // Closed, it costs nothing: no timer runs, the frames wait in the tap.
  monitor->close();
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_FALSE(monitor->model()->looking());
  poll();
  // However long it stays closed, nothing is taken from the tap.
  QTest::qWait(5 * static_cast<int>(ui::TrafficModel::kRefreshInterval.count()));
  // Still the two rows of the first poll, though the second poll has been sent since.
  EXPECT_EQ(monitor->model()->rowCount(), 2);

  QTest::mouseClick(link, Qt::LeftButton);
  // The same object comes back, so closing only hid it and its earlier rows are kept.
  EXPECT_EQ(ui::trafficMonitorOf(window.get()), monitor);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_TRUE(monitor->model()->looking());
  // The first poll's two rows plus the two that waited in the tap.
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->model()->rowCount() == 4; }));
  EXPECT_EQ(monitor->counterText("requests"), QStringLiteral("2"));
}

// Clicks as the window system delivers them, held back from a window that a modal box blocks.
void systemClick(QWidget* widget) {
  QWidget* top = widget->window();
  // The click goes to the QWindow, since QTest's widget overload hands the event straight to the
  // widget and would pass a modal block. windowHandle() is null until the native window exists, so
  // callers wait for it first.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

// A failing line keeps a box up on the main window: the monitor must take clicks all the same.
TEST_F(TrafficMonitorTest, TakesClicksWhileABoxIsOpenOnTheMainWindowAndGoesWithIt) {
  window->show();
  // A QPointer turns null when the monitor is destroyed, which the end of this test relies on.
  QPointer<ui::TrafficMonitor> monitor = ui::openTrafficMonitor(window.get());
  ASSERT_TRUE(uitest::waitUntil([&] { return window->windowHandle() && monitor->windowHandle(); }));
  {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("01 83 通讯错误！"), QMessageBox::Ok,
                    window.get());
    // Window modality blocks the box's parent window, not the whole application. It is set before
    // show(), as a change has no effect on a visible window.
    box.setWindowModality(Qt::WindowModal);
    box.show();
    ASSERT_TRUE(uitest::waitUntil([&] { return box.isVisible(); }));
    const QString caption = window->BitBtn1->text();
    systemClick(window->BitBtn1);
    EXPECT_EQ(window->BitBtn1->text(), caption) << "the box holds the main window";
    systemClick(monitor->pauseButton());
    EXPECT_TRUE(monitor->model()->paused()) << "but not the monitor";
  }
  // The box was destroyed at the end of its scope, which lifts the block.
  systemClick(window->BitBtn1);
  EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("停止")) << "the clicks reach the main window again";
  window->RzBitBtn16Click();

  EXPECT_TRUE(commlink::trafficTap().attached());
  window.reset();
  // The monitor goes with the main window, and the tap is detached along with it.
  EXPECT_TRUE(monitor.isNull());
  EXPECT_FALSE(commlink::trafficTap().attached());
}

TEST_F(TrafficMonitorTest, ControlsPauseFilterClearTimeOutAndRecord) {
  ui::TrafficMonitor* monitor = ui::openTrafficMonitor(window.get());
  ui::TrafficModel* model = monitor->model();

  QTest::mouseClick(monitor->pauseButton(), Qt::LeftButton);
  EXPECT_TRUE(model->paused());
  EXPECT_EQ(monitor->pauseButton()->text(), QStringLiteral("继续"));
  poll();
  // Waits on the counter, because the row count stays at 0 during a pause and could not signal the
  // reply.
  ASSERT_TRUE(uitest::waitUntil([&] { return monitor->counterText("good") == QStringLiteral("1"); }));
  EXPECT_EQ(monitor->table()->model()->rowCount(), 0) << "paused: counted, not listed";
  QTest::mouseClick(monitor->pauseButton(), Qt::LeftButton);
  // No wait here: the click that resumes lists the held rows before it returns.
  EXPECT_EQ(monitor->table()->model()->rowCount(), 2);

  monitor->failuresOnlyBox()->setChecked(true);
  EXPECT_EQ(monitor->table()->model()->rowCount(), 0);
  monitor->failuresOnlyBox()->setChecked(false);
  // The filter hides rows without dropping them, so both return.
  EXPECT_EQ(monitor->table()->model()->rowCount(), 2);

  monitor->timeoutBox()->setValue(2500);
  EXPECT_EQ(model->timeout(), 2500ms);

  QTest::mouseClick(monitor->clearButton(), Qt::LeftButton);
  EXPECT_EQ(monitor->table()->model()->rowCount(), 0);
  // Clearing resets the counters as well as the rows.
  EXPECT_EQ(monitor->counterText("requests"), QStringLiteral("0"));

  monitor->recordBox()->setChecked(true);
  ASSERT_TRUE(model->recording());
  // Kept in a local because the file is read after recording has ended.
  const QString path = model->recordingPath();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QString::fromStdString(settingsPath())).absolutePath())
      << "beside default.ini, which is beside the executable where it may be written";
  poll();
  // The list was cleared above, so two rows can only be this poll's request and reply.
  ASSERT_TRUE(uitest::waitUntil([&] { return model->rowCount() == 2; }));
  // Recording is stopped before the file is opened and its lines counted.
  monitor->recordBox()->setChecked(false);
  EXPECT_FALSE(model->recording());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count('\n'), 3) << "header, request, reply";
  file.close();
  QFile::remove(path);
  EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
