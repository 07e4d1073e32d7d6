// TAboutBox: caption, product name, version and the button that closes it.
#include "ui/UFrmAbout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/controls.h"
#include "ui/message_box.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("关于..."));
  setFont(ui::windowFont());
  QPalette navy = palette();
  navy.setColor(QPalette::WindowText, Qt::darkBlue);
  navy.setColor(QPalette::ButtonText, Qt::darkBlue);
  setPalette(navy);
  setFixedSize(298, 213);

  // Raised inner and lowered outer bevel: a sunken frame around a raised one.
  auto* outer = new QFrame(this);
  outer->setGeometry(8, 8, 281, 161);
  outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1 = new QFrame(outer);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(1, 1, 279, 159);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  ProductName = new QLabel(QStringLiteral("通讯测试软件"), Panel1);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->move(88, 40);
  ProductName->adjustSize();
  Version = new QLabel(QStringLiteral("V1.0.001"), Panel1);
  Version->setObjectName(QStringLiteral("Version"));
  Version->move(88, 72);
  Version->adjustSize();

  OKButton = new QPushButton(QStringLiteral("关闭"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, ui::reporting([this] { OKButtonClick(); }));

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The modal result OK ends the box; it is only hidden, and shown again by the next request.
void TAboutBox::OKButtonClick() { done(QDialog::Accepted); }
