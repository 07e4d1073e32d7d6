// The message box seam and the error report.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

namespace ui {
namespace {

class RealMessageBox final : public MessageBoxPresenter {
 public:
  void present(QWidget* owner, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    // The operator's desktop is Chinese whatever locale the process runs under.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
  }
};

RealMessageBox realBox;
MessageBoxPresenter* presenter = &realBox;
QPointer<QWidget> theMainWindow;
QSet<QString> openTexts;

}  // namespace

MessageBoxPresenter* setMessageBoxPresenter(MessageBoxPresenter* replacement) {
  MessageBoxPresenter* previous = presenter == &realBox ? nullptr : presenter;
  presenter = replacement ? replacement : &realBox;
  return previous;
}

void setMainWindow(QWidget* window) { theMainWindow = window; }
QWidget* mainWindow() { return theMainWindow.data(); }

bool isMessageBoxOpen(const QString& text) { return openTexts.contains(text); }

void showMessageBox(QWidget* owner, const QString& text) {
  if (openTexts.contains(text)) return;
  openTexts.insert(text);
  struct Closed {
    const QString& text;
    ~Closed() { openTexts.remove(text); }
  } closed{text};
  presenter->present(owner, QStringLiteral("提示"), text);
}

void showMessageBox(QWidget* owner, const std::string& utf8Text) {
  showMessageBox(owner, QString::fromStdString(utf8Text));
}

void reportException(std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown exception");
  }
  // Over the dialog that is up, if any, so that it stays in front of its box.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = mainWindow();
  // A failure inside the box itself must not take the program down with it.
  try {
    showMessageBox(owner, text);
  } catch (...) {
  }
}

bool deliverReporting(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    reportException(std::current_exception());
    return false;
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  return deliverReporting([&] { return QApplication::notify(receiver, event); });
}

}  // namespace ui
