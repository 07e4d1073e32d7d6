// The about box: its licence beside the version, and its line on the settings file: the path in
// use, broken to fit, updated when shown.
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/UFrmAbout.h"

namespace {

// Builds the about box and checks what its labels say and where they lie. The expected path is the
// one the fixture set, or a longer one that a test puts in its place. The box takes the path in
// when it is constructed and again when it is shown, so a test sets its path before the step that
// it checks.
class AboutBoxTest : public uitest::WindowTest {};

// The label holds the path with newlines put in to fit; without them it can be compared with the
// path itself. text() returns a copy, so the label keeps its breaks.
QString unbroken(const QLabel* label) { return label->text().remove(QLatin1Char('\n')); }

TEST_F(AboutBoxTest, ShowsTheSettingsFileInUse) {
  TAboutBox about;
  EXPECT_EQ(about.SettingsFileCaption->text(), "设置文件：");
  EXPECT_EQ(unbroken(about.SettingsFile).toStdString(), settingsPath());
  EXPECT_EQ(about.SettingsFile->toolTip().toStdString(), settingsPath());
  const QRect inPanel = about.Panel1->rect();
  EXPECT_TRUE(inPanel.contains(about.SettingsFile->geometry())) << "inside the bevelled panel";
  EXPECT_TRUE(inPanel.contains(about.SettingsFileCaption->geometry()));
  // bottom() is the last row that still belongs to the version label, so a greater y means no
  // overlap.
  EXPECT_GT(about.SettingsFile->y(), about.Version->geometry().bottom());
}

// The licence beside the version, whole within the panel, the version's own text untouched.
TEST_F(AboutBoxTest, ShowsTheLicenceBesideTheVersion) {
  TAboutBox about;
  EXPECT_EQ(about.Version->text(), "V1.0.001");
  EXPECT_EQ(about.License->text(), "GPL-3.0-or-later");
  EXPECT_NE(about.License->toolTip().indexOf(QStringLiteral("GNU 通用公共许可证第 3 版")), -1);
  EXPECT_TRUE(about.Panel1->rect().contains(about.License->geometry())) << "inside the bevelled panel";
  EXPECT_EQ(about.License->y(), about.Version->y());
  EXPECT_GT(about.License->x(), about.Version->geometry().right());
  EXPECT_GE(about.License->width(), about.License->fontMetrics().horizontalAdvance(about.License->text()));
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
    // Compares addresses and not texts, so that just the last line is let off the slash, even if
    // an earlier one reads the same.
    if (&line != &lines.back()) {
      EXPECT_TRUE(line.endsWith(QLatin1Char('/'))) << line.toStdString();
    }
  }
  EXPECT_EQ(unbroken(about.SettingsFile).toStdString(), path);

  about.grab().toImage().save(QString::fromStdString(testsupport::binaryPath("about_box.png")));
}

TEST_F(AboutBoxTest, APathTooLongForThePanelKeepsItsEndAndTellsTheWholeInTheTip) {
  std::string path;
  // Twelve folders and the file name make 350 characters, enough to overfill the label.
  for (int i = 0; i < 12; ++i) path += "/a-rather-long-folder-name-" + std::to_string(i);
  path += "/default.ini";
  settings::setSettingsPathForTesting(path);
  TAboutBox about;
  const QStringList lines = about.SettingsFile->text().split(QLatin1Char('\n'));
  const QFontMetrics metrics(about.SettingsFile->font());
  EXPECT_LE(lines.size() * metrics.lineSpacing(), about.SettingsFile->height());
  EXPECT_TRUE(lines.back().endsWith("/default.ini")) << lines.back().toStdString();
  // U+2026 is the ellipsis: what is dropped lies before the last line, and the file name survives.
  EXPECT_TRUE(lines.back().startsWith(QChar(0x2026))) << lines.back().toStdString();
  EXPECT_EQ(about.SettingsFile->toolTip().toStdString(), path);
}

TEST_F(AboutBoxTest, ShowingTheBoxAgainShowsTheFileInUseThen) {
  TAboutBox about;
  // Set after the construction, so the box still holds the earlier path until show() takes in the
  // new one.
  settings::setSettingsPathForTesting("/elsewhere/default.ini");
  about.show();
  EXPECT_EQ(unbroken(about.SettingsFile), "/elsewhere/default.ini");
  about.hide();
}

}  // namespace
