// Pixels of the rendered display: which segments light, their exact shape, and what the screen gets.
#include "ui/myLEDFont.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr TColor kRed = clRed;

// A pixel inside segment s of the cell whose left edge is x: the centre of its corners' box
// (the segments are convex, and at Thick 3 at least three pixels across).
QPoint interiorOf(const TLEDFontNum& d, int cellLeft, int segment) {
  const led::CellPoints cell = led::LayoutCell(cellLeft, d.OffSetY(), d.WordWidth(), d.WordHeight(), d.Thick());
  int minX = cell[6 * segment].x, maxX = minX, minY = cell[6 * segment].y, maxY = minY;
  for (int k = 1; k < 6; ++k) {
    const led::Point p = cell[6 * segment + k];
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return QPoint((minX + maxX) / 2, (minY + maxY) / 2);
}

struct Colours {
  TColor light = 0x0000FFF7;
  TColor dark = 0x00636363;
  bool drawDark = false;
};

struct LitCase {
  const char* name;
  std::string text;
  Colours colours;
  std::vector<std::string> litPerCell;
};
void PrintTo(const LitCase& c, std::ostream* os) { *os << c.name; }

class LedLitSegments : public ::testing::TestWithParam<LitCase> {};

TEST_P(LedLitSegments, InteriorsShowLitUnlitOrBackground) {
  const LitCase& c = GetParam();
  QWidget parent;
  TLEDFontNum d(&parent);
  d.setThick(3);
  d.setSpace(3);
  d.setLightColor(c.colours.light);
  d.setDarkColor(c.colours.dark);
  d.setDrawDarkColor(c.colours.drawDark);
  d.setText(c.text);
  ASSERT_EQ(d.width(), led::AutoSizeWidth(int(c.litPerCell.size()), 17, 3, 4)) << "one cell per character";

  const QImage image = d.renderImage();
  const TColor bg = d.BGColor();
  const TColor unlit = (c.colours.drawDark && c.colours.dark != bg) ? c.colours.dark : bg;
  for (std::size_t i = 0; i < c.litPerCell.size(); ++i) {
    const int cellLeft = d.OffSetX() + int(i) * (d.WordWidth() + d.Space());
    for (int s = 0; s <= 9; ++s) {
      const bool lit = c.litPerCell[i].find(char('0' + s)) != std::string::npos;
      const QPoint at = interiorOf(d, cellLeft, s);
      EXPECT_EQ(fromQColor(image.pixelColor(at)), lit ? c.colours.light : unlit)
          << "cell " << i << " segment " << s << " at (" << at.x() << "," << at.y() << ")";
    }
  }
}

const Colours kDarkOn{0x0000FFF7, 0x00636363, true};
const Colours kDarkIsBackground{0x0000FFF7, 0x004A424A, true};
const Colours kLightIsBackground{0x004A424A, 0x00636363, true};

INSTANTIATE_TEST_SUITE_P(
    Texts, LedLitSegments,
    ::testing::Values(
        LitCase{"EightWithPoint", "8.", {}, {"01234567"}},
        LitCase{"OneLeavesTopBarBackground", "1", {}, {"12"}},
        LitCase{"OneLeavesTopBarDark", "1", kDarkOn, {"12"}},
        LitCase{"DarkEqualToBackgroundDrawsNoUnlit", "1", kDarkIsBackground, {"12"}},
        LitCase{"LightEqualToBackgroundLightsNothing", "8.", kLightIsBackground, {""}},
        LitCase{"EveryDigit", "0123456789", {},
                {"012345", "12", "01643", "01623", "5612", "05623", "054326", "012", "0123456", "650123"}},
        LitCase{"LeadingPointDropped", ".5", {}, {"05623"}},
        LitCase{"PointOnMinusNotDrawn", "-.5", {}, {"6", "05623"}},
        LitCase{"ColonInCellOfTwo", "12:30", {}, {"12", "0164389", "01623", "012345"}},
        LitCase{"PointInCellOfTwo", "1:2.5", {}, {"1289", "016437", "05623"}},
        LitCase{"SpaceIsBlank", "1 2", kDarkOn, {"12", "", "01643"}},
        LitCase{"LetterIsBlank", "1A2", {}, {"12", "", "01643"}},
        LitCase{"LetterIsBlankDark", "1A2", kDarkOn, {"12", "", "01643"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::set<std::pair<int, int>> pixelsOf(const QImage& image, TColor colour, QRect area) {
  std::set<std::pair<int, int>> found;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (fromQColor(image.pixelColor(x, y)) == colour) found.insert({x, y});
  return found;
}

// The reference shape: the filled interior plus the one-pixel outline through the points,
// with no blended edge pixels.
TEST(LedShape, TopBarIsInteriorPlusOutline) {
  QWidget parent;
  TLEDFontNum d(&parent);
  d.setLightColor(kRed);
  d.setText("7");
  const QImage image = d.renderImage();
  std::set<std::pair<int, int>> expected;
  for (int x = 6; x <= 15; ++x) expected.insert({x, 4});
  for (int x = 7; x <= 14; ++x) expected.insert({x, 5});
  for (int x = 8; x <= 13; ++x) expected.insert({x, 6});
  EXPECT_EQ(pixelsOf(image, kRed, QRect(0, 0, 16, 7)), expected);
  EXPECT_EQ(pixelsOf(image, d.BGColor(), image.rect()).size() + pixelsOf(image, kRed, image.rect()).size(),
            std::size_t(image.width() * image.height()))
      << "only the two colours appear";
}

TEST(LedShape, DecimalPointIsASquareBeyondTheDigit) {
  QWidget parent;
  TLEDFontNum d(&parent);
  d.setLightColor(kRed);
  d.setText("1.");
  const QImage image = d.renderImage();
  std::set<std::pair<int, int>> expected;
  for (int y = 30; y <= 33; ++y)
    for (int x = 19; x <= 22; ++x) expected.insert({x, y});
  EXPECT_EQ(pixelsOf(image, kRed, QRect(18, 29, 6, 6)), expected);
}

TEST(LedShape, ThinMiddleBarIsOneRow) {
  QWidget parent;
  TLEDFontNum d(&parent);
  d.setOffSetX(2);
  d.setOffSetY(1);
  d.setWordWidth(10);
  d.setWordHeight(15);
  d.setThick(1);
  d.setLightColor(kRed);
  d.setText("-");
  const QImage image = d.renderImage();
  std::set<std::pair<int, int>> expected;
  for (int x = 4; x <= 8; ++x) expected.insert({x, 8});
  EXPECT_EQ(pixelsOf(image, kRed, image.rect()), expected);
}

// What reaches the screen is the rendered image, and it is there as soon as Text returns.
TEST(LedScreen, ChangedTextIsOnScreenWhenTheAssignmentReturns) {
  QWidget window;
  window.resize(200, 80);
  window.setStyleSheet("background: black");
  TLEDFontNum* d = new TLEDFontNum(&window);
  d->move(10, 20);
  d->setThick(3);
  d->setSpace(3);
  d->setText("000.0");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  QCoreApplication::processEvents();

  d->setText("229.5");
  const QImage screen = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage expected = d->renderImage();
  ASSERT_EQ(d->size(), QSize(85, 37));
  EXPECT_EQ(screen.copy(QRect(d->pos(), d->size())), expected);
}

}  // namespace

namespace {

// Cells laid from their cached images give every pixel that drawing their segments gives, for
// the displays of the windows and for settings that stretch a cell's geometry: thin and thick
// bars, one-pixel bars, cells narrowed to fit, markers, blanks, the unlit bars, the light
// colour that equals the background, and a display shown twice so that the second one is
// laid from the cache.
struct CachedCase {
  const char* name;
  std::string text;
  int wordWidth, wordHeight, thick, space, fitWidth;
  Colours colours;
  TColor background = 0x004A424A;
};
void PrintTo(const CachedCase& c, std::ostream* os) { *os << c.name; }

class LedCachedCells : public ::testing::TestWithParam<CachedCase> {};

TEST_P(LedCachedCells, GiveTheDrawnPixels) {
  const CachedCase& c = GetParam();
  QWidget parent;
  TLEDFontNum d(&parent);
  d.setWordWidth(c.wordWidth);
  d.setWordHeight(c.wordHeight);
  d.setThick(c.thick);
  d.setSpace(c.space);
  d.setFitWidth(c.fitWidth);
  d.setLightColor(c.colours.light);
  d.setDarkColor(c.colours.dark);
  d.setDrawDarkColor(c.colours.drawDark);
  d.setBGColor(c.background);
  d.setText(c.text);
  d.setAutoSize(true);
  const QImage direct = d.renderImage(1.0, TLEDFontNum::CellDrawing::Direct);
  ASSERT_FALSE(direct.isNull());
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(d.renderImage(), direct) << "pass " << pass;
  // The same cells in the stale grey, and with the unlit bars turned over, are cells of their own.
  d.setLightColor(0x00909090);
  d.setDrawDarkColor(!c.colours.drawDark);
  EXPECT_EQ(d.renderImage(), d.renderImage(1.0, TLEDFontNum::CellDrawing::Direct));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, LedCachedCells,
    ::testing::Values(CachedCase{"MainFaceVoltage", "230.4", 17, 29, 3, 3, 85, {}},
                      CachedCase{"FiveCellCurrentNarrowed", "1234.5", 17, 29, 3, 3, 85, {}},
                      CachedCase{"PowerFactorWithUnlitBars", "0.971", 17, 29, 3, 3, 0, {0x0000FFF7, 0x00636363, true}},
                      CachedCase{"EveryDigitMarkersAndMinus", "-0123456789.:", 17, 29, 3, 4, 0, {}},
                      CachedCase{"ColonsAndDoubledMarkers", "12::34..5", 17, 29, 3, 4, 0, {kRed, 0x00636363, true}},
                      CachedCase{"OnePixelBars", "00000.", 10, 15, 1, 3, 0, {}},
                      CachedCase{"EnergyDisplay", "0000000000.", 12, 15, 1, 1, 0, {}},
                      CachedCase{"ThickBarsOnATallCell", "8.8", 30, 61, 7, 2, 0, {kRed, 0x00202020, true}},
                      CachedCase{"NarrowedToTheThinnestCell", "88888888", 17, 29, 3, 3, 40, {}},
                      CachedCase{"BlanksAndUnknownCharacters", " 1x2 ", 17, 29, 3, 3, 0, {0x0000FFF7, 0x00636363, true}},
                      CachedCase{"LightAsTheBackground", "88", 17, 29, 3, 3, 0, {0x004A424A, 0x00636363, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
