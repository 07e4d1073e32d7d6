// TAboutBox: caption, product name, version and licence, the settings file in use, the close button.
#include "ui/UFrmAbout.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "settings/ini_file.h"
#include "ui/controls.h"
#include "ui/message_box.h"

TAboutBox* AboutBox = nullptr;

namespace {

// Lines of at most `width` pixels, broken after a slash where one fits, inside a name only
// where a name alone is too wide; past the last line the start of the rest gives way to an
// ellipsis, so the file's own name stays in sight.
QString brokenAfterSlashes(const QString& path, const QFontMetrics& metrics, int width, int maxLines) {
  QStringList pieces;
  QString piece;
  for (QChar c : path) {
    piece += c;
    if (c == QLatin1Char('/')) {
      pieces << piece;
      piece.clear();
    }
  }
  if (!piece.isEmpty()) pieces << piece;

  QStringList lines;
  QString line;
  for (const QString& p : pieces) {
    if (metrics.horizontalAdvance(line + p) <= width) {
      line += p;
      continue;
    }
    if (!line.isEmpty()) lines << line;
    line.clear();
    for (QChar c : p) {
      if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
        lines << line;
        line.clear();
      }
      line += c;
    }
  }
  if (!line.isEmpty()) lines << line;
  if (lines.size() > maxLines) {
    const QString rest = lines.mid(maxLines - 1).join(QString());
    lines = lines.mid(0, maxLines - 1);
    lines << metrics.elidedText(rest, Qt::ElideLeft, width);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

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
  License = new QLabel(QStringLiteral("GPL-3.0-or-later"), Panel1);
  License->setObjectName(QStringLiteral("License"));
  License->move(Version->geometry().right() + 16, 72);
  License->adjustSize();
  License->setToolTip(QStringLiteral("自由软件：按 GNU 通用公共许可证第 3 版或（由你选择）任何更新的版本发布，"
                                     "不提供任何担保。"));

  SettingsFileCaption = new QLabel(QStringLiteral("设置文件："), Panel1);
  SettingsFileCaption->setObjectName(QStringLiteral("SettingsFileCaption"));
  SettingsFileCaption->move(12, 96);
  SettingsFileCaption->adjustSize();
  SettingsFile = new QLabel(Panel1);
  SettingsFile->setObjectName(QStringLiteral("SettingsFile"));
  SettingsFile->setGeometry(12, 112, 255, 44);
  SettingsFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ShowSettingsFile();

  OKButton = new QPushButton(QStringLiteral("关闭"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, ui::reporting([this] { OKButtonClick(); }));

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TAboutBox::ShowSettingsFile() {
  const QString path = QString::fromStdString(settings::settingsPath());
  const QFontMetrics metrics(SettingsFile->font());
  const int lines = std::max(1, SettingsFile->height() / metrics.lineSpacing());
  SettingsFile->setText(brokenAfterSlashes(path, metrics, SettingsFile->width(), lines));
  SettingsFile->setToolTip(path);
}

void TAboutBox::showEvent(QShowEvent* event) {
  ShowSettingsFile();
  QDialog::showEvent(event);
}

// The modal result OK ends the box; it is only hidden, and shown again by the next request.
void TAboutBox::OKButtonClick() { done(QDialog::Accepted); }
