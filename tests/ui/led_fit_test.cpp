// A display held to its column's width: texts that need more cells than the column holds are
// drawn with narrower digits, inside the column.
#include "ui/myLEDFont.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The face's displays: Thick 3, Space 3, the other values at the control's initial ones, in an
// 85 x 37 column.
struct FitRow {
  const char* name;
  const char* text;
  int fitWidth;  // 0: no limit
  int cellWidth;
  int width;
};
void PrintTo(const FitRow& row, std::ostream* os) { *os << row.name; }

class LedFit : public ::testing::TestWithParam<FitRow> {};

TEST_P(LedFit, NarrowsTheDigitsOnlyWhenTheTextWouldNotFit) {
  const FitRow& row = GetParam();
  TLEDFontNum display;
  display.setThick(3);
  display.setSpace(3);
  display.setText("000.0");
  display.resize(85, 37);
  display.setFitWidth(row.fitWidth);
  display.setText(row.text);
  EXPECT_EQ(display.WordWidth(), 17);
  EXPECT_EQ(display.drawnWordWidth(), row.cellWidth);
  EXPECT_EQ(display.width(), row.width);
  EXPECT_EQ(display.height(), 37);
  if (row.fitWidth > 0) {
    EXPECT_LE(display.width(), row.fitWidth);
  }

  // Every lit pixel lies inside the control, the last digit's right bar included: the image
  // has a lit pixel in its last cell's right half.
  const QImage image = display.renderImage();
  const QColor lit = toQColor(display.LightColor());
  int rightmostLit = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == lit) rightmostLit = std::max(rightmostLit, x);
  EXPECT_GE(rightmostLit, display.width() - display.OffSetX() - row.cellWidth / 2);
  EXPECT_LT(rightmostLit, display.width());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LedFit,
    ::testing::Values(FitRow{"FourCellsFit", "220.5", 85, 17, 85}, FitRow{"ThreeCellsNarrowTheControl", "-0.5", 85, 17, 65},
                      FitRow{"Current1234Point5", "1234.5", 85, 13, 85},
                      FitRow{"Current5432Point1", "5432.1", 85, 13, 85},
                      FitRow{"Current6553Point5", "6553.5", 85, 13, 85},
                      FitRow{"SevenCells", "123456.7", 85, 8, 82},
                      FitRow{"WithoutALimitTheControlGrows", "1234.5", 0, 17, 105}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
