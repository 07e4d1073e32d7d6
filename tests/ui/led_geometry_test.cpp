// The display's plain functions: cell geometry, marker attachment, the segment map, the width.
#include "ui/myLEDFont.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using led::Point;

// x and y are the cell's top left corner, w and h its size, t the bar thickness. Each segment has
// six points; a shape with fewer corners repeats points to fill them.
struct SegmentCase {
  const char* name;
  int x, y, w, h, t;
  int segment;
  std::array<Point, 6> points;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class LedGeometry : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(LedGeometry, SegmentPoints) {
  const SegmentCase& c = GetParam();
  const led::CellPoints cell = led::LayoutCell(c.x, c.y, c.w, c.h, c.t);
  for (int k = 0; k < 6; ++k) {
    // The cell is one flat array, so segment s occupies indices 6*s to 6*s + 5; the middle bar,
    // segment 6, starts at 36.
    const Point got = cell[6 * c.segment + k];
    EXPECT_EQ(got, c.points[k]) << "point " << 6 * c.segment + k << " is (" << got.x << ","
                                << got.y << ")";
  }
}

// The middle bar is centred on row y + (h - 1)/2, which is 4 + 14 = 18 for the initial cell and 1
// + 7 = 8 for the thin one. At thickness 1 a bar shrinks to a line, so its corners coincide. The
// decimal point ends at row y + h = 33 and reaches column 22, one past x + w.
INSTANTIATE_TEST_SUITE_P(
    Cells, LedGeometry,
    ::testing::Values(
        SegmentCase{"Initial_TopBar", 4, 4, 17, 29, 3, 0,
                    {{{6, 4}, {8, 6}, {13, 6}, {15, 4}, {15, 4}, {15, 4}}}},
        SegmentCase{"Initial_MiddleBar", 4, 4, 17, 29, 3, 6,
                    {{{7, 17}, {6, 18}, {7, 19}, {14, 19}, {15, 18}, {14, 17}}}},
        SegmentCase{"Initial_DecimalPoint", 4, 4, 17, 29, 3, 7,
                    {{{19, 30}, {19, 33}, {22, 33}, {22, 30}, {19, 30}, {19, 30}}}},
        SegmentCase{"Thin_UpperRightBar", 2, 1, 10, 15, 1, 1,
                    {{{10, 2}, {10, 2}, {10, 7}, {10, 7}, {10, 7}, {10, 7}}}},
        SegmentCase{"Thin_MiddleBarOnOneRow", 2, 1, 10, 15, 1, 6,
                    {{{4, 8}, {4, 8}, {4, 8}, {8, 8}, {8, 8}, {8, 8}}}},
        SegmentCase{"Thin_UpperColonDot", 2, 1, 10, 15, 1, 8,
                    {{{12, 4}, {13, 4}, {13, 5}, {12, 5}, {12, 5}, {12, 5}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// points and colons run parallel to chars, one entry per character, and hold counts rather than
// flags.
struct MarkerCase {
  const char* name;
  std::string text;
  std::string chars;
  std::vector<int> points;
  std::vector<int> colons;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class LedMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(LedMarkers, AttachToTheCharacterInFront) {
  const MarkerCase& c = GetParam();
  const led::MarkedText marked = led::AttachMarkers(c.text);
  EXPECT_EQ(marked.chars, c.chars);
  EXPECT_EQ(marked.points, c.points);
  EXPECT_EQ(marked.colons, c.colons);
}

// A marker adds to the count of the last character before it, so "1..:" gives one character with
// two points and one colon. With no character in front it is dropped, which leaves all three
// results empty for ".:.". Spaces and letters count as characters and can carry markers.
INSTANTIATE_TEST_SUITE_P(
    Texts, LedMarkers,
    ::testing::Values(MarkerCase{"PointInLastCell", "00000.", "00000", {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}},
                      MarkerCase{"LeadingPointDropped", ".5", "5", {0}, {0}},
                      MarkerCase{"PointOnMinus", "-.5", "-5", {1, 0}, {0, 0}},
                      MarkerCase{"ColonOnTwo", "12:30", "1230", {0, 0, 0, 0}, {0, 1, 0, 0}},
                      MarkerCase{"ColonOnOnePointOnTwo", "1:2.5", "125", {0, 1, 0}, {1, 0, 0}},
                      MarkerCase{"SeveralOnOne", "1..:", "1", {2}, {1}},
                      MarkerCase{"SpaceTakesACell", "1 2", "1 2", {0, 0, 0}, {0, 0, 0}},
                      MarkerCase{"LetterTakesACell", "1A2", "1A2", {0, 0, 0}, {0, 0, 0}},
                      MarkerCase{"OnlyMarkers", ".:.", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MapCase {
  const char* name;
  char c;
  std::string segments;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class LedSegmentMap : public ::testing::TestWithParam<MapCase> {};

// Compared as strings, so the order of the segments matters too: "5612" for the digit 4 would not
// match "1256".
TEST_P(LedSegmentMap, SegmentsInDrawingOrder) {
  EXPECT_EQ(led::SegmentsFor(GetParam().c), GetParam().segments);
}

// Digits 0 to 6 name the bars, 7 the decimal point, 8 and 9 the colon's dots. A character without
// a shape gives an empty string. The high byte is negative where char is signed, so a lookup must
// not use it directly as an index.
INSTANTIATE_TEST_SUITE_P(
    Characters, LedSegmentMap,
    ::testing::Values(MapCase{"Zero", '0', "012345"}, MapCase{"One", '1', "12"},
                      MapCase{"Two", '2', "01643"}, MapCase{"Three", '3', "01623"},
                      MapCase{"Four", '4', "5612"}, MapCase{"Five", '5', "05623"},
                      MapCase{"Six", '6', "054326"}, MapCase{"Seven", '7', "012"},
                      MapCase{"Eight", '8', "0123456"}, MapCase{"Nine", '9', "650123"},
                      MapCase{"Minus", '-', "6"}, MapCase{"Point", '.', "7"},
                      MapCase{"Colon", ':', "89"}, MapCase{"Space", ' ', ""},
                      MapCase{"Letter", 'A', ""}, MapCase{"HighByte", '\xB0', ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments are cell count, cell width, space and side offset. There is one space fewer than
// cells: 2*17 + 4 + 2*4 = 46, and 5*10 + 4*3 + 2*2 = 66.
TEST(LedAutoSizeWidth, CellsSpacesAndBothMargins) {
  EXPECT_EQ(led::AutoSizeWidth(2, 17, 4, 4), 46);
  EXPECT_EQ(led::AutoSizeWidth(5, 10, 3, 2), 66);
  EXPECT_EQ(led::AutoSizeWidth(0, 17, 3, 4), 5);  // empty text: 2*OffSetX - Space
}

// From the low byte up come red, green and blue, the reverse of the usual RRGGBB notation:
// 0x0000FFF7 has red F7 = 247, green FF = 255 and blue 0.
TEST(LedColour, LowByteIsRed) {
  EXPECT_EQ(toQColor(0x004A424A), QColor(74, 66, 74));
  EXPECT_EQ(toQColor(0x0000FFF7), QColor(247, 255, 0));
  EXPECT_EQ(toQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(toQColor(clLime), QColor(0, 255, 0));
  EXPECT_EQ(toQColor(clGreen), QColor(0, 128, 0));
  EXPECT_EQ(fromQColor(QColor(99, 99, 99)), 0x00636363u);
  // Three different components pin the byte order; the grey above would pass with red and blue
  // swapped.
  EXPECT_EQ(fromQColor(QColor(1, 2, 3)), 0x00030201u);
}

}  // namespace
