// The message box seam and the error report.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <list>
#include <vector>

namespace ui {
namespace {

class RealMessageBox final : public MessageBoxPresenter {
 public:
  void present(QWidget* owner, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    // The operator's desktop is Chinese whatever locale the process runs under.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    open_.push_back(&box);
    struct Closed {
      std::vector<QPointer<QMessageBox>>& open;
      ~Closed() { open.pop_back(); }
    } closed{open_};
    box.exec();
  }

  bool confirm(QWidget* owner, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // Enter on a box that came up unexpectedly must not do the irreversible thing.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    return box.exec() == QMessageBox::Ok;
  }

  void replaceText(const QString& shown, const QString& replacement) override {
    for (const QPointer<QMessageBox>& box : open_)
      if (box && box->text() == shown) {
        box->setText(replacement);
        return;
      }
  }

 private:
  std::vector<QPointer<QMessageBox>> open_;  // innermost last
};

RealMessageBox realBox;
MessageBoxPresenter* presenter = &realBox;
QPointer<QWidget> theMainWindow;

// The boxes open now, outermost first; a list, so that a box opened inside another's loop
// never moves the entry of the one outside.
struct OpenBox {
  QString text;
  bool aboutTheLine;
};
std::list<OpenBox> openBoxes;

bool textOpen(const QString& text) {
  return std::any_of(openBoxes.begin(), openBoxes.end(), [&](const OpenBox& box) { return box.text == text; });
}

void presentTracked(QWidget* owner, const QString& text, bool aboutTheLine) {
  const auto entry = openBoxes.insert(openBoxes.end(), OpenBox{text, aboutTheLine});
  struct Closed {
    std::list<OpenBox>::iterator entry;
    ~Closed() { openBoxes.erase(entry); }
  } closed{entry};
  presenter->present(owner, QStringLiteral("提示"), text);
}

}  // namespace

MessageBoxPresenter* setMessageBoxPresenter(MessageBoxPresenter* replacement) {
  MessageBoxPresenter* previous = presenter == &realBox ? nullptr : presenter;
  presenter = replacement ? replacement : &realBox;
  return previous;
}

void setMainWindow(QWidget* window) { theMainWindow = window; }
QWidget* mainWindow() { return theMainWindow.data(); }

bool isMessageBoxOpen(const QString& text) { return textOpen(text); }

void showMessageBox(QWidget* owner, const QString& text) {
  if (textOpen(text)) return;
  presentTracked(owner, text, false);
}

bool confirmMessageBox(QWidget* owner, const QString& text) {
  return presenter->confirm(owner, QStringLiteral("提示"), text);
}

void showLineMessageBox(QWidget* owner, const QString& text) {
  if (textOpen(text)) return;
  const auto line = std::find_if(openBoxes.begin(), openBoxes.end(), [](const OpenBox& box) { return box.aboutTheLine; });
  if (line != openBoxes.end()) {
    presenter->replaceText(line->text, text);
    line->text = text;
    return;
  }
  presentTracked(owner, text, true);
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
