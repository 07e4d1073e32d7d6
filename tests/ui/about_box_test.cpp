// The about box's line on the settings file: the path in use, broken to fit, updated when shown.
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/UFrmAbout.h"

namespace {

class AboutBoxTest : public uitest::WindowTest {};

QString unbroken(const QLabel* label) { return label->text().remove(QLatin1Char('\n')); }

TEST_F(AboutBoxTest, ShowsTheSettingsFileInUse) {
  TAboutBox about;
  EXPECT_EQ(about.SettingsFileCaption->text(), "设置文件：");
  EXPECT_EQ(unbroken(about.SettingsFile).toStdString(), settingsPath());
  EXPECT_EQ(about.SettingsFile->toolTip().toStdString(), settingsPath());
  const QRect inPanel = about.Panel1->rect();
  EXPECT_TRUE(inPanel.contains(about.SettingsFile->geometry())) << "inside the bevelled panel";
  EXPECT_TRUE(inPanel.contains(about.SettingsFileCaption->geometry()));
  EXPECT_GT(about.SettingsFile->y(), about.Version->geometry().bottom());
}

TEST_F(AboutBoxTest, ALongPathBreaksAfterItsSlashesAndFits) {
  const std::string path = "/home/technician/.config/capctl-commtest/default.ini";
  settings::setSettingsPathForTesting(path);
  TAboutBox about;
  const QStringList lines = about.SettingsFile->text().split(QLatin1Char('\n'));
  EXPECT_GT(lines.size(), 1);
  const QFontMetrics metrics(about.SettingsFile->font());
  EXPECT_LE(lines.size() * metrics.lineSpacing(), about.SettingsFile->height());
  for (const QString& line : lines) {
    EXPECT_LE(metrics.horizontalAdvance(line), about.SettingsFile->width()) << line.toStdString();
    if (&line != &lines.back()) {
      EXPECT_TRUE(line.endsWith(QLatin1Char('/'))) << line.toStdString();
    }
  }
  EXPECT_EQ(unbroken(about.SettingsFile).toStdString(), path);

  about.grab().toImage().save(QString::fromStdString(testsupport::binaryPath("about_box.png")));
}

TEST_F(AboutBoxTest, APathTooLongForThePanelKeepsItsEndAndTellsTheWholeInTheTip) {
  std::string path;
  for (int i = 0; i < 12; ++i) path += "/a-rather-long-folder-name-" + std::to_string(i);
  path += "/default.ini";
  settings::setSettingsPathForTesting(path);
  TAboutBox about;
  const QStringList lines = about.SettingsFile->text().split(QLatin1Char('\n'));
  const QFontMetrics metrics(about.SettingsFile->font());
  EXPECT_LE(lines.size() * metrics.lineSpacing(), about.SettingsFile->height());
  EXPECT_TRUE(lines.back().endsWith("/default.ini")) << lines.back().toStdString();
  EXPECT_TRUE(lines.back().startsWith(QChar(0x2026))) << lines.back().toStdString();
  EXPECT_EQ(about.SettingsFile->toolTip().toStdString(), path);
}

TEST_F(AboutBoxTest, ShowingTheBoxAgainShowsTheFileInUseThen) {
  TAboutBox about;
  settings::setSettingsPathForTesting("/elsewhere/default.ini");
  about.show();
  EXPECT_EQ(unbroken(about.SettingsFile), "/elsewhere/default.ini");
  about.hide();
}

}  // namespace
