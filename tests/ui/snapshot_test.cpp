// Pictures of the main window and the port dialog, written under the build folder to be looked
// at, and the few pixels that must hold in them.
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"
#include "ui/uFrmSet.h"

namespace {

class SnapshotTest : public uitest::WindowTest {};

QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

TEST_F(SnapshotTest, MainWindowShowsBlackBackdropLimeLampsDisplaysAndStatusBar) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  TFrmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  const QImage image = window.grab().toImage();
  ASSERT_EQ(image.size(), QSize(625, 407));
  EXPECT_TRUE(image.save(QString::fromStdString(testsupport::binaryPath("main_window.png"))));

  EXPECT_EQ(pixel(image, {5, 5}), QColor(Qt::black));
  EXPECT_EQ(pixel(image, {610, 380}), QColor(Qt::black));
  const QPoint panel7 = window.RzPanel7->mapTo(&window, QPoint(0, 0));
  for (ui::LampShape* lamp : window.Shape) {
    const QPoint centre = panel7 + lamp->geometry().center();
    EXPECT_EQ(pixel(image, centre), toQColor(clLime)) << lamp->objectName().toStdString();
  }
  // The display's own background, and a lit segment of the first '0' (its top bar).
  const QPoint ua = panel7 + window.labUA->pos();
  EXPECT_EQ(pixel(image, ua + QPoint(1, 1)), toQColor(window.labUA->BGColor()));
  EXPECT_EQ(pixel(image, ua + QPoint(10, 5)), toQColor(window.labUA->LightColor()));
  EXPECT_NE(pixel(image, {300, 398}), QColor(Qt::black)) << "the status bar";
  const QPoint lamp = window.Commstat->mapTo(&window, window.Commstat->rect().center());
  const QColor glyph = pixel(image, lamp);
  EXPECT_GT(glyph.green(), glyph.red() + 60) << "Commstat green while enabled";
}

TEST_F(SnapshotTest, PortDialogPicture) {
  storePort("COM3", 19200, 2);
  auto* dialog = new TFrmSet;
  dialog->show();
  const QImage image = dialog->grab().toImage();
  ASSERT_EQ(image.size(), QSize(435, 294));
  EXPECT_TRUE(image.save(QString::fromStdString(testsupport::binaryPath("port_dialog.png"))));
  EXPECT_EQ(pixel(image, {20, 150}), QColor(Qt::white)) << "the settings panel";
  dialog->close();
}

}  // namespace
