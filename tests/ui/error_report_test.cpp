// The message box seam and the error report: escaped exceptions become boxes, the program goes on.
#include <QEvent>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "tests/ui/ui_test_support.h"
#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"

namespace {

// Throws on QEvent::User; takes QEvent::User + 1 and counts it.
class Throwing : public QObject {
 public:
  // sendEvent runs this on the caller's own stack, so the exception leaves through sendEvent into
  // whatever wraps that call.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Unable to write to somewhere");
    if (event->type() == QEvent::User + 1) {
      ++taken;
      return true;
    }
    return QObject::event(event);
  }
  int taken = 0;
};

class ErrorReportTest : public uitest::WindowTest {};

TEST_F(ErrorReportTest, AnExceptionEscapingEventDeliveryIsShownAndDeliveryGoesOn) {
  Throwing receiver;
  QEvent event(QEvent::User);
  // The callable hands back sendEvent's own answer. When it throws there is no answer to hand
  // back, and false is expected in its place.
  const bool delivered = ui::deliverReporting([&] { return QCoreApplication::sendEvent(&receiver, &event); });
  EXPECT_FALSE(delivered);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "Unable to write to somewhere");
  EXPECT_EQ(recorder.boxes[0].title, "提示");
  // The next event reaches the same receiver, and its handler's answer comes back.
  QEvent next(static_cast<QEvent::Type>(QEvent::User + 1));
  EXPECT_TRUE(ui::deliverReporting([&] { return QCoreApplication::sendEvent(&receiver, &next); }));
  EXPECT_EQ(receiver.taken, 1);
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(ErrorReportTest, AHandlerThatThrowsReachesTheReportAndTheWindowStaysUsable) {
  storePort(missingPort());
  TFrmMain window;
  // Drops any box raised while the window was built with a missing port, so that the counts below
  // start from zero.
  recorder.boxes.clear();
  // The window is the parent and deletes the button, so the bare new needs no delete.
  auto* faulty = new QPushButton(&window);
  // click() emits clicked synchronously, so an unwrapped throw would travel back through Qt's
  // signal code into the test. reporting() catches it at the handler.
  QObject::connect(faulty, &QPushButton::clicked, &window,
                   ui::reporting([] { throw std::invalid_argument("a malformed frame text"); }));
  faulty->click();
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"a malformed frame text"});
  EXPECT_EQ(recorder.boxes[0].owner, &window);
  window.RzBitBtn1->click();
  EXPECT_EQ(window.RzPageControl1->activePageIndex(), 1);
  // The same text is expected a second time, because the first box is no longer open: one box for
  // each click, two in all.
  faulty->click();
  EXPECT_EQ(recorder.boxes.size(), 2u);
}

TEST_F(ErrorReportTest, WhileABoxIsOpenTheSameTextIsNotShownAgain) {
  int nested = 0;
  // Runs while a box counts as open, and again for each box opened from inside it. The port text
  // enters first (nested 1): its repeat is dropped, then the ID text opens (nested 2) and its own
  // repeat is dropped. That leaves two boxes recorded.
  recorder.whileOpen = [&](const QString& text) {
    if (++nested > 5) return;  // a broken rule must not recurse for ever
    ui::showMessageBox(nullptr, text);
    if (text == "请先打开串口！") ui::showMessageBox(nullptr, QStringLiteral("仪表ID输入有误！"));
    EXPECT_TRUE(ui::isMessageBoxOpen(text));
  };
  ui::showMessageBox(nullptr, QStringLiteral("请先打开串口！"));
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"请先打开串口！", "仪表ID输入有误！"}));
  EXPECT_FALSE(ui::isMessageBoxOpen(QStringLiteral("请先打开串口！")));
  // Without the hook the next call adds just one box. The port text is shown again because its
  // first box has closed, which makes three.
  recorder.whileOpen = nullptr;
  ui::showMessageBox(nullptr, QStringLiteral("请先打开串口！"));
  EXPECT_EQ(recorder.boxes.size(), 3u);
}

TEST_F(ErrorReportTest, TheAboutBoxIsTheSameBoxAtEveryRequestAndClosingHidesIt) {
  storePort(missingPort());
  TFrmMain window;
  TAboutBox about;
  // Points the global at this test's box; comparing shown with &about below proves that the button
  // opens this one.
  AboutBox = &about;
  EXPECT_EQ(about.windowTitle(), "关于...");
  EXPECT_EQ(about.ProductName->text(), "通讯测试软件");
  EXPECT_EQ(about.Version->text(), "V1.0.001");
  EXPECT_EQ(about.OKButton->text(), "关闭");
  EXPECT_EQ(about.size(), QSize(298, 213));
  for (int round = 0; round < 2; ++round) {
    TAboutBox* shown = nullptr;
    bool failed = false;
    // Armed before the click, because the modal box holds RzBitBtn5Click until something presses
    // its button.
    uitest::whenModal<TAboutBox>(
        [&](TAboutBox* box) {
          shown = box;
          box->OKButton->click();
        },
        &failed);
    window.RzBitBtn5Click();
    EXPECT_FALSE(failed);
    // The second round finds the same object, so closing the box must hide it and not delete it.
    EXPECT_EQ(shown, &about) << round;
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

}  // namespace
