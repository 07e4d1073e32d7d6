// The display as a widget: initial state, setter rules, auto-size, and when it paints.
#include "ui/myLEDFont.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"

namespace {

using Setup = std::function<void(TLEDFontNum&)>;

using uitest::waitUntil;

// How the main window sets up its displays, in the order a window description applies them.
void faceDisplay(TLEDFontNum& d) {
  // Offsets and cell size stay at their initial 4, 4, 17 and 29, so a text of n cells is 20*n + 5
  // wide and 37 high; four cells give 85.
  d.setThick(3);
  d.setSpace(3);
}
// Each setter checks its value against those held at that moment. Width 10 and height 15 already
// pass at the initial Thick 3, so Thick may drop to 1 after them. A width of 5 would need Thick
// lowered first.
void smallDisplay(TLEDFontNum& d) {
  d.setOffSetX(2);
  d.setOffSetY(1);
  d.setWordWidth(10);
  d.setWordHeight(15);
  d.setThick(1);
  d.setSpace(3);
}
// Space 1 makes the step from cell to cell 13 pixels, so ten digits take 10*13 - 1 + 2*2 = 133.
void energyDisplay(TLEDFontNum& d) {
  d.setOffSetX(2);
  d.setOffSetY(1);
  d.setWordWidth(12);
  d.setWordHeight(15);
  d.setThick(1);
  d.setSpace(1);
}

enum class Placement { InHiddenParent, OnScreen };
std::string placementName(Placement p) { return p == Placement::OnScreen ? "OnScreen" : "InHiddenParent"; }
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type; failures then show the name instead of a raw value.
void PrintTo(Placement p, std::ostream* os) { *os << placementName(p); }

// A display on a parent that is either never shown (the window's hidden pages) or shown
// and exposed, so that both painting paths are exercised.
struct Host {
  explicit Host(Placement placement) {
    parent.resize(400, 120);
    // Created before the parent is shown, because Qt shows existing children along with their
    // parent, while a child added later stays hidden until it is shown itself. The parent owns the
    // display and deletes it.
    display = new TLEDFontNum(&parent);
    if (placement == Placement::OnScreen) {
      parent.show();
      exposed = QTest::qWaitForWindowExposed(&parent, 5000);
    }
  }
  QWidget parent;
  TLEDFontNum* display = nullptr;
  // Stays true for the hidden placement, so the tests' ASSERT_TRUE passes there; on screen it
  // takes the result of the wait, which is false after five seconds without exposure.
  bool exposed = true;
};

TEST(LedControl, CreateGivesInitialValues) {
  QWidget parent;
  // Declared after its parent so that it is destroyed first and leaves the parent's child list;
  // the other way round, the parent would delete an object that lives on the stack.
  TLEDFontNum d(&parent);
  // One more than the 46 that "00" needs (2*17 + 4 + 2*4). Auto-size tolerates one extra pixel,
  // which is why this size survives it.
  EXPECT_EQ(d.width(), 47);
  EXPECT_EQ(d.height(), 38);
  EXPECT_EQ(d.Text(), "00");
  EXPECT_EQ(d.OffSetX(), 4);
  EXPECT_EQ(d.OffSetY(), 4);
  EXPECT_EQ(d.WordWidth(), 17);
  EXPECT_EQ(d.WordHeight(), 29);
  EXPECT_EQ(d.Thick(), 3);
  EXPECT_EQ(d.Space(), 4);
  // In hex this is 0x004A424A: red 74, green 66, blue 74, with red in the low byte.
  EXPECT_EQ(d.BGColor(), 4866634u);
  EXPECT_EQ(d.LightColor(), 65527u);
  EXPECT_EQ(d.DarkColor(), 6513507u);
  EXPECT_TRUE(d.AutoSize());
  EXPECT_FALSE(d.DrawDarkColor());
  EXPECT_EQ(d.focusPolicy(), Qt::NoFocus);
}

// The three expected values are checked in each case, so a refused value shows as the old number
// and a side effect on another property fails too.
struct SetterCase {
  const char* name;
  Setup steps;
  int wordWidth, wordHeight, thick;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class LedSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(LedSetters, CheckAgainstTheCurrentValues) {
  QWidget parent;
  TLEDFontNum d(&parent);
  GetParam().steps(d);
  EXPECT_EQ(d.WordWidth(), GetParam().wordWidth);
  EXPECT_EQ(d.WordHeight(), GetParam().wordHeight);
  EXPECT_EQ(d.Thick(), GetParam().thick);
}

// A refused value is dropped silently and the old one stays. At Thick 3, width 6 is refused and 7
// taken; height 11 is refused, while 12 is stored as 13. Height 29 carries Thick 7 but not 8.
INSTANTIATE_TEST_SUITE_P(
    InOrder, LedSetters,
    ::testing::Values(
        SetterCase{"EvenHeight16StoredAs17", [](TLEDFontNum& d) { d.setWordHeight(16); }, 17, 17, 3},
        SetterCase{"EvenHeight12StoredAs13", [](TLEDFontNum& d) { d.setWordHeight(12); }, 17, 13, 3},
        SetterCase{"Height11TooLowForThick3", [](TLEDFontNum& d) { d.setWordHeight(11); }, 17, 29, 3},
        SetterCase{"Width6TooNarrowForThick3", [](TLEDFontNum& d) { d.setWordWidth(6); }, 17, 29, 3},
        SetterCase{"Width7Accepted", [](TLEDFontNum& d) { d.setWordWidth(7); }, 7, 29, 3},
        SetterCase{"Thick7Accepted", [](TLEDFontNum& d) { d.setThick(7); }, 17, 29, 7},
        SetterCase{"Thick8TooThickForHeight29", [](TLEDFontNum& d) { d.setThick(8); }, 17, 29, 3},
        SetterCase{"Thick0HasNoLowerBound", [](TLEDFontNum& d) { d.setThick(0); }, 17, 29, 0},
        SetterCase{"SmallDisplaysReachTheirValues", smallDisplay, 10, 15, 1},
        SetterCase{"ThinFirstThenNarrowWidth",
                   [](TLEDFontNum& d) {
                     d.setThick(1);
                     d.setWordWidth(5);
                   },
                   5, 29, 1},
        SetterCase{"NarrowWidthFirstIgnored",
                   [](TLEDFontNum& d) {
                     // Refused because Thick is still 3 here. Lowering Thick afterwards does not
                     // bring the width back, so 17 remains.
                     d.setWordWidth(5);
                     d.setThick(1);
                   },
                   17, 29, 1},
        SetterCase{"ThickThenTooLowHeight",
                   [](TLEDFontNum& d) {
                     d.setThick(7);
                     // The height limit moves with Thick: 13 is enough at Thick 3, yet 27 is too
                     // low at Thick 7.
                     d.setWordHeight(27);
                   },
                   17, 29, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The two vectors are read with the same index, so sizes needs at least as many entries as texts.
struct AutoSizeCase {
  const char* name;
  Setup setup;
  std::vector<std::string> texts;  // assigned in turn; each must give the size beside it
  std::vector<QSize> sizes;
};
void PrintTo(const AutoSizeCase& c, std::ostream* os) { *os << c.name; }

class LedAutoSize : public ::testing::TestWithParam<std::tuple<AutoSizeCase, Placement>> {};

TEST_P(LedAutoSize, SizeFollowsTheTextWithinTheAssignment) {
  const auto& [c, placement] = GetParam();
  Host host(placement);
  ASSERT_TRUE(host.exposed);
  c.setup(*host.display);
  for (std::size_t i = 0; i < c.texts.size(); ++i) {
    // The same display takes the texts in turn, so each starts from the size the previous one
    // left. No events run before the size is read: the resize has to be done when setText returns.
    host.display->setText(c.texts[i]);
    EXPECT_EQ(host.display->size(), c.sizes[i]) << "after \"" << c.texts[i] << "\"";
  }
}

// Width is cells*(WordWidth + Space) - Space + 2*OffSetX, height is WordHeight + 2*OffSetY. A
// point takes no cell, so "1234.5" on the face has five: 5*20 - 3 + 8 = 105 by 29 + 8 = 37.
const AutoSizeCase kAutoSizeCases[] = {
    {"NewControlKeeps47x38", [](TLEDFontNum& d) { d.setDrawDarkColor(true); }, {"00"}, {QSize(47, 38)}},
    {"SmallFiveDigits", smallDisplay, {"00000."}, {QSize(66, 17)}},
    {"EnergyTenDigits", energyDisplay, {"0000000000."}, {QSize(133, 17)}},
    {"FaceVoltage", faceDisplay, {"000.0"}, {QSize(85, 37)}},
    {"WiderTextAddsOneCell", faceDisplay, {"000.0", "220.5", "1234.5"}, {QSize(85, 37), QSize(85, 37), QSize(105, 37)}},
    {"MinusNarrowsToThreeCells", faceDisplay, {"000.0", "-0.5"}, {QSize(85, 37), QSize(65, 37)}},
    {"LeadingPointTakesNoCell", faceDisplay, {".5"}, {QSize(25, 37)}},
    {"EmptyTextKeepsTheMargins", faceDisplay, {""}, {QSize(5, 37)}},
    {"WidthOfNPlusOneIsKept",
     [](TLEDFontNum& d) {
       faceDisplay(d);
       // One pixel more than the 85 that "000.0" needs. The width then counts as fitting and the
       // whole resize is skipped, so the height stays 50 as well.
       d.resize(86, 50);
     },
     {"000.0"},
     {QSize(86, 50)}},
    {"OffDoesNothing",
     [](TLEDFontNum& d) {
       faceDisplay(d);
       d.setAutoSize(false);
     },
     {"000.0"},
     {QSize(47, 38)}},
};

INSTANTIATE_TEST_SUITE_P(Texts, LedAutoSize,
                         ::testing::Combine(::testing::ValuesIn(kAutoSizeCases),
                                            ::testing::Values(Placement::InHiddenParent, Placement::OnScreen)),
                         [](const auto& info) {
                           // Each case runs in both placements, and test names must be unique
                           // within a suite, hence the suffix.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  placementName(std::get<1>(info.param));
                         });

struct AutoSizeSetterCase {
  const char* name;
  int startWidth, startHeight;
  QSize size;
};
void PrintTo(const AutoSizeSetterCase& c, std::ostream* os) { *os << c.name; }

class LedAutoSizeSetter : public ::testing::TestWithParam<AutoSizeSetterCase> {};

// The setter tests against N itself, unlike painting.
TEST_P(LedAutoSizeSetter, TurningOnSizesToTheText) {
  QWidget parent;
  TLEDFontNum d(&parent);
  faceDisplay(d);
  // With auto-size off, neither the text nor the resize below is corrected, so the start size is
  // still in place when the setter runs.
  d.setAutoSize(false);
  d.setText("000.0");
  d.resize(GetParam().startWidth, GetParam().startHeight);
  const int paintings = d.paintCount();
  d.setAutoSize(true);
  EXPECT_EQ(d.size(), GetParam().size);
  EXPECT_EQ(d.paintCount(), paintings);
}

// The text needs N = 85. A width of 86 is cut to 85 here, although setText would keep it. At
// exactly 85 nothing is resized, so the height of 50 remains: the width alone decides.
INSTANTIATE_TEST_SUITE_P(Widths, LedAutoSizeSetter,
                         ::testing::Values(AutoSizeSetterCase{"FromNewSize", 47, 38, QSize(85, 37)},
                                           AutoSizeSetterCase{"NPlusOneIsResized", 86, 50, QSize(85, 37)},
                                           AutoSizeSetterCase{"ExactlyNIsKept", 85, 50, QSize(85, 50)}),
                         [](const auto& info) { return std::string(info.param.name); });

class LedRepaint : public ::testing::TestWithParam<Placement> {};

TEST_P(LedRepaint, ChangedTextPaintsAtOnceAndTheSameTextCostsNothing) {
  Host host(GetParam());
  ASSERT_TRUE(host.exposed);
  TLEDFontNum& d = *host.display;
  faceDisplay(d);
  d.setText("000.0");
  ASSERT_TRUE(waitUntil([&] { return d.size() == QSize(85, 37); }));
  // Lets pending paint events run first; one arriving later would be counted in the differences
  // below.
  QCoreApplication::processEvents();
  // Off screen nothing is painted, only sized.
  const int painted = GetParam() == Placement::OnScreen ? 1 : 0;

  int paintings = d.paintCount();
  // Four cells again, so the size stays the same and the one extra painting comes from the text
  // alone.
  d.setText("220.5");
  EXPECT_EQ(d.paintCount(), paintings + painted);
  paintings = d.paintCount();
  d.setText("220.5");
  // False is already the value, so this must cost as little as the repeated text, even after the
  // events have run.
  d.setDrawDarkColor(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(d.paintCount(), paintings);
  // A real change paints before the setter returns, unlike setSpace in the next test.
  d.setDrawDarkColor(true);
  EXPECT_EQ(d.paintCount(), paintings + painted);
}

INSTANTIATE_TEST_SUITE_P(Placements, LedRepaint,
                         ::testing::Values(Placement::InHiddenParent, Placement::OnScreen),
                         [](const auto& info) { return placementName(info.param); });

TEST(LedRepaintOnScreen, SetterChangeShowsAtTheNextPainting) {
  Host host(Placement::OnScreen);
  ASSERT_TRUE(host.exposed);
  TLEDFontNum& d = *host.display;
  faceDisplay(d);
  d.setText("000.0");
  ASSERT_TRUE(waitUntil([&] { return d.size() == QSize(85, 37); }));

  const int paintings = d.paintCount();
  // Four cells with Space 4 need 4*21 - 4 + 8 = 88. The width stays 85 until the requested
  // painting runs, since that is when the new size is applied.
  d.setSpace(4);
  EXPECT_EQ(d.paintCount(), paintings) << "a setter only requests a repaint";
  EXPECT_EQ(d.width(), 85);
  EXPECT_TRUE(waitUntil([&] { return d.width() == 88; }));
}

TEST(LedHidden, ExplicitlyHiddenControlStoresButDoesNotPaint) {
  QWidget parent;
  TLEDFontNum d(&parent);
  // Hiding the display itself differs from leaving its parent unshown: there setText still sizes
  // the control, here it stays 47 x 38 with auto-size on.
  d.hide();
  faceDisplay(d);
  d.setText("000.0");
  d.setDrawDarkColor(true);
  EXPECT_EQ(d.Text(), "000.0");
  EXPECT_TRUE(d.DrawDarkColor());
  EXPECT_EQ(d.paintCount(), 0);
  EXPECT_EQ(d.size(), QSize(47, 38));
}

}  // namespace
