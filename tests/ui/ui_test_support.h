// Helpers of the window tests: a message box recorder, a settings file of the test's own,
// a widget's paints counted, typing, waiting with the event loop running, and waiting for a
// modal dialog.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "protocol/protocol_testing.h"
#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"
#include "ui/UFrmAbout.h"
#include "ui/message_box.h"

namespace uitest {

// Takes the place of the message box for its lifetime; every box is "closed" at once.
class MessageRecorder : public ui::MessageBoxPresenter {
 public:
  struct Box {
    std::string title;
    std::string text;
    QWidget* owner;
    bool ownerVisible;
    bool anyMainWindowVisible;
  };

  MessageRecorder() { previous_ = ui::setMessageBoxPresenter(this); }
  ~MessageRecorder() override { ui::setMessageBoxPresenter(previous_); }

  void present(QWidget* owner, const QString& title, const QString& text) override {
    bool anyVisible = false;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("TFrmMain") && top->isVisible()) anyVisible = true;
    boxes.push_back({title.toStdString(), text.toStdString(), owner, owner && owner->isVisible(), anyVisible});
    if (whileOpen) whileOpen(text);
  }

  void replaceText(const QString& shown, const QString& replacement) override {
    replacements.push_back({shown.toStdString(), replacement.toStdString()});
  }

  // A 确定/取消 box: kept apart from the plain boxes, answered with `answer`.
  bool confirm(QWidget* owner, const QString& title, const QString& text) override {
    questions.push_back({title.toStdString(), text.toStdString(), owner, owner && owner->isVisible(), false});
    return answer;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const Box& box : boxes) all.push_back(box.text);
    return all;
  }

  std::vector<Box> boxes;
  std::vector<Box> questions;
  bool answer = true;  // 确定
  // Texts of open boxes changed in place: (the text shown, the one that took its place).
  std::vector<std::pair<std::string, std::string>> replacements;
  // Runs while the box is "open", as the modal loop of a real box would run other events.
  std::function<void(const QString&)> whileOpen;

 private:
  ui::MessageBoxPresenter* previous_ = nullptr;
};

// Each test gets its own default.ini in a fresh folder, a message recorder, and the link and
// protocol state of a program that has just begun.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    settings::setSettingsPathForTesting(settingsPath());
    commlink::ResetLinkStateForTesting();
    protocol::ResetProtocolStateForTesting();
  }
  void TearDown() override {
    commlink::ResetLinkStateForTesting();
    protocol::ResetProtocolStateForTesting();
    settings::setSettingsPathForTesting("");
    AboutBox = nullptr;
  }

  std::string settingsPath() const { return folder.filePath(QStringLiteral("default.ini")).toStdString(); }

  void storePort(const std::string& port, int baud = 9600, int parity = 0) {
    settings::IniFile ini(settingsPath());
    ini.WriteString("COMMSET", "COMMPORT", port);
    ini.WriteString("COMMSET", "COMMBAUD", std::to_string(baud));
    ini.WriteInteger("COMMSET", "COMMPARITY", parity);
  }

  // A port name that no machine has.
  std::string missingPort() const { return folder.filePath(QStringLiteral("no-such-port")).toStdString(); }

  QTemporaryDir folder;
  MessageRecorder recorder;
};

// Counts the paint events a widget gets while it lives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintCounter() override {
    if (widget_) widget_->removeEventFilter(this);
  }
  int count() const { return count_; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  int count_ = 0;
};

// Types text as key presses that carry it, one character at a time; QTest's key clicks take
// only ASCII.
inline void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

// Between two looks at a condition: the window thread's events, which bring most conditions of
// the window tests about.
struct RunEvents {
  void operator()() const { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
};

// The tests' one waitUntil, running the event loop while it waits.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  return testsupport::waitUntil(condition, deadline, RunEvents{});
}

// Once a modal dialog of type T is up (shown by code that blocks in its own loop), runs act
// on it. If none comes within the deadline, or act has not returned by then (it opened a
// modal dialog of its own that waits for a click), failed is set and every modal dialog is
// closed, again and again until act has returned: the test fails rather than hangs.
template <class T>
void whenModal(std::function<void(T*)> act, bool* failed = nullptr) {
  auto* poll = new QTimer;
  auto* watchdog = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  auto done = std::make_shared<bool>(false);
  clock->start();
  // Its own timer: the poll's stays busy for as long as act runs.
  QObject::connect(watchdog, &QTimer::timeout, [poll = QPointer<QTimer>(poll), watchdog, clock, done, failed] {
    if (*done) {
      watchdog->stop();
      watchdog->deleteLater();
      return;
    }
    if (clock->elapsed() <= 10000) return;
    if (failed) *failed = true;
    if (poll && poll->isActive()) {
      poll->stop();
      poll->deleteLater();
      *done = true;  // act never ran
    }
    if (QWidget* other = QApplication::activeModalWidget()) other->close();
  });
  QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), done] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(dialog);
      *done = true;
    }
  });
  poll->start(5);
  watchdog->start(50);
}

}  // namespace uitest
