// The message box seam every box of the program goes through, and the application's error report.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <utility>

class QWidget;

namespace ui {

// Shows one box and returns once it has been closed. The real one is a QMessageBox without
// icon, with one OK button, titled as given, modal to its owner; tests put a recorder here.
class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  virtual void present(QWidget* owner, const QString& title, const QString& text) = 0;
  // The same with 确定 and 取消; true for 确定. A presenter that cannot ask declines, so that
  // what was asked about is not done.
  virtual bool confirm(QWidget* owner, const QString& title, const QString& text) {
    (void)owner;
    (void)title;
    (void)text;
    return false;
  }
  // The box that a call of present() still inside shows with the text `shown` now reads
  // `replacement`.
  virtual void replaceText(const QString& shown, const QString& replacement) {
    (void)shown;
    (void)replacement;
  }
};

// Replaces the presenter and returns the previous one; null puts the real box back.
MessageBoxPresenter* setMessageBoxPresenter(MessageBoxPresenter* presenter);

// The window that owns boxes raised without an owner of their own (the error report).
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Title "提示". While a box with this text is open, asking for the same text again shows
// nothing: a timer or a reply that keeps failing would otherwise nest boxes without bound.
void showMessageBox(QWidget* owner, const QString& text);
void showMessageBox(QWidget* owner, const std::string& utf8Text);
bool isMessageBoxOpen(const QString& text);
// Title "提示", 确定 and 取消, 取消 preselected; true once 确定 was pressed. For what cannot be undone.
bool confirmMessageBox(QWidget* owner, const QString& text);

// A reply that failed its checks. At most one such box is open: while it is, a further one
// only changes its text and returns at once. Replies cut at another byte each cycle would
// otherwise stack a box per cycle, each with a text of its own, until the window is buried.
void showLineMessageBox(QWidget* owner, const QString& text);

// The error report: the message of an exception that no handler caught, in a box; the
// program goes on.
void reportException(std::exception_ptr error);

// Runs deliver(); an exception escaping it goes to the error report and the result is false.
bool deliverReporting(const std::function<bool()>& deliver);

// Wraps a handler so that whatever it throws reaches the error report right at the handler,
// instead of unwinding through the toolkit's own frames.
template <class Handler>
auto reporting(Handler handler) {
  return [handler = std::move(handler)]() {
    try {
      handler();
    } catch (...) {
      reportException(std::current_exception());
    }
  };
}

// The program's application object: every event is delivered through the error report.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
