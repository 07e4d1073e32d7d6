// What the face says about the link: missed answers and stale displays, the port reopened after
// a cancelled dialog, polling without a blank, a long port name, and currents of four digits.
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "link/rx_drain.h"
#include "protocol/requests.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"
#include "ui/uFrmSet.h"

namespace {

using testsupport::Frame;
using testsupport::ScriptedController;

const Frame kCyclicRequest = {0x01, 0x03, 0x01, 0x00, 0x00, 0x35};
constexpr TColor kYellowDigits = 0x0000FFF7;

// The cyclic read's answer with these currents (register ÷ 10) and 230.0 V, power factor 1.
Frame answerWithCurrents(std::uint16_t ia, std::uint16_t ib, std::uint16_t ic) {
  std::vector<std::uint16_t> registers(53);
  const std::uint16_t shown[9] = {1000, 1000, 1000, 2300, 2300, 2300, ia, ib, ic};
  std::copy(std::begin(shown), std::end(shown), registers.begin());
  return testsupport::registerReply(1, registers);
}

class FaceStatusTest;

// One row: what is done to the tool, and what the face must then show.
struct StatusRow {
  const char* name;
  const char* blank;  // [Auto] blank; null: absent
  void (*act)(FaceStatusTest&);
  void (*check)(FaceStatusTest&);
};
void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }

class FaceStatusTest : public uitest::WindowTest, public ::testing::WithParamInterface<StatusRow> {
 public:
  // The port the tool is told to open: the pty, or a link to it.
  std::string port;
  testsupport::PtyPair line;
  std::unique_ptr<ScriptedController> controller;
  std::unique_ptr<TFrmMain> window;

  std::string openState() const { return "串口打开," + port + ",9600,NOPARITY "; }

  void start() {
    storePort(port);
    if (GetParam().blank) settings::IniFile(settingsPath()).WriteString("Auto", "blank", GetParam().blank);
    window = std::make_unique<TFrmMain>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    ASSERT_EQ(window->BitBtn1->text(), "停止");
  }

  // Ticks by hand, the timer's interval being too long to tick by itself within the test. Each
  // request is waited for at the controller before the next tick: a tick's purge would take a
  // request the controller has not read yet off the line.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      const std::size_t before = controller ? controller->requestCount() : 0;
      window->Timer1Timer();
      if (controller) {
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->requestCount() > before; }));
      }
    }
  }
  // A tick whose request the controller answers: it returns once the answer is on the face
  // and the line is quiet after it (a tick sooner waits for that silence).
  void answeredTick(const std::string& labIAText) {
    window->Timer1Timer();
    ASSERT_TRUE(uitest::waitUntil([&] { return window->labIA->Text() == labIAText; }))
        << window->COMMSTATE->text().toStdString();
    ASSERT_TRUE(uitest::waitUntil([] { return commlink::lineQuietIn() == std::chrono::microseconds::zero(); }));
  }

  bool digitsAre(TColor colour) const {
    for (TLEDFontNum* d : {window->labUA, window->labUB, window->labUC, window->labIA, window->labIB, window->labIC,
                           window->labCOSA, window->labCOSB, window->labCOSC})
      if (d->LightColor() != colour) return false;
    return true;
  }
  bool stale() const { return !digitsAre(kYellowDigits); }
  int staleLamps() const {
    return static_cast<int>(std::count_if(window->Shape.begin(), window->Shape.end(),
                                          [](const ui::LampShape* lamp) { return lamp->stale(); }));
  }
  QString pane() const { return window->COMMSTATE->text(); }
  std::filesystem::path testFolder() const { return folder.path().toStdString(); }
};

TEST_P(FaceStatusTest, FaceTellsTheLinkAsItIs) {
  port = line.slavePath();
  controller = std::make_unique<ScriptedController>(line);
  GetParam().act(*this);
  if (HasFatalFailure()) return;
  GetParam().check(*this);
  // Whatever the row: the glyph of Commstat whole inside the status bar, and no box.
  const QRect bar = window->RzStatusBar1->rect();
  const QRect commstat = window->Commstat->geometry();
  EXPECT_TRUE(bar.contains(commstat)) << commstat.x() << "+" << commstat.width();
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  window->RzBitBtn16Click();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FaceStatusTest,
    ::testing::Values(
        StatusRow{"NoAnswerOnce", "3600",
                  [](FaceStatusTest& t) {
                    t.start();
                    t.ticks(2);
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_EQ(t.pane().toStdString(), t.openState() + " 无应答 1");
                    EXPECT_FALSE(t.stale());
                  }},
        StatusRow{"NoAnswerThreeTimesGreysTheDigits", "3600",
                  [](FaceStatusTest& t) {
                    t.controller->answer(kCyclicRequest, {{answerWithCurrents(50, 60, 70)}});
                    t.start();
                    t.answeredTick("5.0");
                    t.controller = nullptr;  // the controller falls silent
                    t.ticks(4);
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_EQ(t.pane().toStdString(), t.openState() + " 无应答 3");
                    EXPECT_TRUE(t.digitsAre(0x00909090));
                    EXPECT_EQ(t.staleLamps(), 21);
                    // The last values stay, in grey; the lamps keep their states beneath it.
                    EXPECT_EQ(t.window->labIA->Text(), "5.0");
                    EXPECT_EQ(t.window->Shape[0]->shownColor(), 0x00909090u);
                    EXPECT_EQ(t.window->Shape[0]->brushColor(), clLime);
                  }},
        StatusRow{"GoodReplyClearsCountAndGrey", "3600",
                  [](FaceStatusTest& t) {
                    t.start();
                    t.ticks(4);
                    ASSERT_TRUE(t.stale());
                    // The unanswered requests taken in first, so that only the next gets an answer.
                    ASSERT_TRUE(uitest::waitUntil([&] { return t.controller->requestCount() == 4; }));
                    t.controller->answer(kCyclicRequest, {{answerWithCurrents(50, 60, 70)}});
                    t.answeredTick("5.0");
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_EQ(t.pane().toStdString(), t.openState());
                    EXPECT_FALSE(t.stale());
                    EXPECT_EQ(t.staleLamps(), 0);
                  }},
        StatusRow{"DialogChangeThenCancelReopens", "3600",
                  [](FaceStatusTest& t) {
                    t.start();
                    bool failed = false;
                    uitest::whenModal<TFrmSet>(
                        [](TFrmSet* dialog) {
                          QTest::keyClicks(dialog->CommPort->lineEdit(), QStringLiteral("x"));
                          dialog->RzBitBtn3->click();
                        },
                        &failed);
                    t.window->RzBitBtn3Click();
                    ASSERT_FALSE(failed);
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_NE(commlink::CommHandle, nullptr);
                    EXPECT_EQ(t.pane().toStdString(), t.openState());
                    t.ticks(1);
                    ASSERT_TRUE(uitest::waitUntil([&] { return t.controller->requestCount() > 0; }));
                    EXPECT_EQ(t.controller->requests().front(), testsupport::withCrc(kCyclicRequest));
                  }},
        StatusRow{"NoBlankPollsEverySecond", nullptr, [](FaceStatusTest& t) { t.start(); },
                  [](FaceStatusTest& t) {
                    EXPECT_TRUE(t.window->Timer1->isActive());
                    EXPECT_EQ(t.window->Timer1->interval(), 1000);
                    // The timer's own first tick, a second after the press.
                    ASSERT_TRUE(uitest::waitUntil([&] { return t.controller->requestCount() > 0; }));
                    EXPECT_EQ(t.controller->requests().front(), testsupport::withCrc(kCyclicRequest));
                  }},
        StatusRow{"LongStableNameIsElidedWithTheLampInView", "3600",
                  [](FaceStatusTest& t) {
                    const std::filesystem::path byId = t.testFolder() / "serial/by-id";
                    std::filesystem::create_directories(byId);
                    const std::string name = "usb-FTDI_FT232R_USB_UART_A50285BI_" + std::string(45, 'x') + "-if00-port0";
                    ASSERT_EQ(name.size(), 90u);
                    std::filesystem::create_symlink(t.line.slavePath(), byId / name);
                    t.port = (byId / name).string();
                    t.controller->answer(kCyclicRequest, {{answerWithCurrents(50, 0, 0)},
                                                          {answerWithCurrents(60, 0, 0)},
                                                          {answerWithCurrents(70, 0, 0)}});
                    t.start();
                    t.answeredTick("5.0");
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_NE(commlink::CommHandle, nullptr);
                    EXPECT_TRUE(t.pane().contains(QChar(0x2026))) << t.pane().toStdString();
                    EXPECT_TRUE(t.pane().startsWith(QStringLiteral("串口打开,"))) << t.pane().toStdString();
                    EXPECT_TRUE(t.pane().endsWith(QStringLiteral(",9600,NOPARITY "))) << t.pane().toStdString();
                    EXPECT_EQ(t.window->COMMSTATE->toolTip().toStdString(), t.openState());
                    // Requests and replies that leave the text as it is do not repaint the pane.
                    uitest::PaintCounter panePaints(t.window->COMMSTATE);
                    t.answeredTick("6.0");
                    t.answeredTick("7.0");
                    EXPECT_EQ(panePaints.count(), 0);
                    EXPECT_TRUE(t.pane().contains(QChar(0x2026))) << t.pane().toStdString();
                  }},
        StatusRow{"CurrentsOfFourDigitsKeepToTheirColumns", "3600",
                  [](FaceStatusTest& t) {
                    t.controller->answer(kCyclicRequest, {{answerWithCurrents(12345, 54321, 65535)}});
                    t.start();
                    t.answeredTick("1234.5");
                  },
                  [](FaceStatusTest& t) {
                    EXPECT_EQ(t.window->labIB->Text(), "5432.1");
                    EXPECT_EQ(t.window->labIC->Text(), "6553.5");
                    const int columns[3] = {176, 280, 384};
                    TLEDFontNum* currents[3] = {t.window->labIA, t.window->labIB, t.window->labIC};
                    for (int i = 0; i < 3; ++i)
                      EXPECT_TRUE(QRect(columns[i], 154, 85, 37).contains(currents[i]->geometry()))
                          << currents[i]->objectName().toStdString();
                    EXPECT_FALSE(t.window->labIA->geometry().intersects(t.window->labIB->geometry()));
                    EXPECT_FALSE(t.window->labIB->geometry().intersects(t.window->labIC->geometry()));
                    EXPECT_EQ(t.pane().toStdString(), t.openState());
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
