// A scaled desktop: the face keeps its layout in device-independent pixels, and the displays and
// glyphs are drawn at the device pixel ratio, not drawn at 1 and blown up. The test command
// runs this suite once more with QT_SCALE_FACTOR=2.
#include <QLabel>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/glyphs.h"
#include "ui/myLEDFont.h"

namespace {

// The ratio the run was started with: QT_SCALE_FACTOR, or 1.
qreal startedRatio() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  return factor ? std::atof(factor) : 1.0;
}

// A display as the face has it, showing a voltage.
void faceDisplay(TLEDFontNum& d) {
  d.setThick(3);
  d.setSpace(3);
  d.setText("230.4");
  d.resize(85, 37);
}

// True when some pair of rows 2k, 2k+1 differ: the picture has detail finer than two device
// pixels, which a picture drawn at 1 and doubled never has.
bool finerThanDoubled(const QImage& image) {
  for (int y = 0; y + 1 < image.height(); y += 2)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != image.pixel(x, y + 1)) return true;
  return false;
}

TEST(HighDpi, DisplayDrawnAtTwiceHasTwiceThePixelsEachLitOrBackground) {
  TLEDFontNum display;
  faceDisplay(display);
  const QImage once = display.renderImage();
  const QImage twice = display.renderImage(2.0);
  ASSERT_EQ(twice.size(), QSize(170, 74));
  EXPECT_EQ(twice.devicePixelRatio(), 2.0);
  const QRgb lit = toQColor(display.LightColor()).rgb();
  const QRgb background = toQColor(display.BGColor()).rgb();
  int litOnce = 0, litTwice = 0;
  for (int y = 0; y < twice.height(); ++y)
    for (int x = 0; x < twice.width(); ++x) {
      const QRgb pixel = twice.pixel(x, y) | 0xFF000000;
      // No blend of the two: the segments' edges are hard at the finer resolution too.
      ASSERT_TRUE(pixel == lit || pixel == background) << x << "," << y;
      litTwice += pixel == lit;
    }
  for (int y = 0; y < once.height(); ++y)
    for (int x = 0; x < once.width(); ++x) litOnce += (once.pixel(x, y) | 0xFF000000) == lit;
  // The same segments on four times the pixels, give or take their one-pixel outlines.
  EXPECT_GT(litTwice, 3 * litOnce);
  EXPECT_LT(litTwice, 5 * litOnce);
  EXPECT_TRUE(finerThanDoubled(twice));
}

TEST(HighDpi, GlyphsAreDrawnAtTheRatioAskedFor) {
  for (int index = 0; index < 4; ++index) {
    const QPixmap glyph = ui::imageList1Glyph(index, 2.0);
    EXPECT_EQ(glyph.size(), QSize(32, 32)) << index;
    EXPECT_EQ(glyph.deviceIndependentSize(), QSizeF(16, 16)) << index;
    EXPECT_TRUE(finerThanDoubled(glyph.toImage())) << index;
  }
  EXPECT_EQ(ui::okGlyph(2.0).size(), QSize(32, 32));
  EXPECT_EQ(ui::connectorPicture(QSize(109, 101), 2.0).deviceIndependentSize(), QSizeF(109, 101));
}

class HighDpiWindow : public uitest::WindowTest {};

// On the scale the run was started with: the face 625 x 407 in device-independent pixels, the
// screen's picture of it that many times larger, each display on it exactly what the display
// draws at that ratio, and the texts of the face whole.
TEST_F(HighDpiWindow, FaceScalesWithTheDesktopAndItsDisplaysAreDrawnAtTheRatio) {
  storePort(missingPort());
  TFrmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const qreal ratio = window.devicePixelRatioF();
  EXPECT_DOUBLE_EQ(ratio, startedRatio());
  EXPECT_EQ(window.size(), QSize(625, 407));
  const QImage face = window.grab().toImage();
  EXPECT_EQ(face.size(), QSize(qRound(625 * ratio), qRound(407 * ratio)));

  window.labUA->setText("230.4");
  window.labIA->setText("1234.5");
  const QImage shown = window.grab().toImage();
  // At a whole ratio every unit of the face starts on a device pixel, and the picture on the
  // screen is the display's own to the pixel.
  const bool wholeRatio = ratio == std::floor(ratio);
  for (TLEDFontNum* display : {window.labUA, window.labIA, window.labCOSC}) {
    if (!wholeRatio) break;
    const QImage drawn = display->renderImage(ratio).convertToFormat(QImage::Format_RGB32);
    const QPoint at = display->mapTo(&window, QPoint(0, 0)) * ratio;
    const QImage onScreen = shown.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(onScreen == drawn) << display->objectName().toStdString();
  }

  // Every label on the face wide enough for its text at this scale (the port state is elided
  // to fit instead).
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->text().isEmpty() || label == window.COMMSTATE) continue;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->objectName().toStdString() << " " << label->text().toStdString();
  }
  // The status bar's panes stay inside it, the glyph pane whole, its lamp drawn at the ratio.
  EXPECT_TRUE(window.RzStatusBar1->rect().contains(window.Commstat->geometry()));
  if (ratio >= 2) {
    EXPECT_TRUE(finerThanDoubled(window.Commstat->grab().toImage()));
  }
}

}  // namespace
