// TLEDFontNum: cell geometry, marker attachment, the segment map, painting and auto-size.
#include "ui/myLEDFont.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>

#include "ui/repaint_batch.h"

QColor toQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor fromQColor(const QColor& color) {
  const QRgb rgb = color.rgb();
  return TColor(qRed(rgb)) | TColor(qGreen(rgb)) << 8 | TColor(qBlue(rgb)) << 16;
}

namespace led {

namespace {

// Entries 0-9 by digit value, 10 '-', 11 '.', 12 ':'; entry 8 also lists the unlit bars.
constexpr const char* kSegmentMap[13] = {"012345", "12",     "01643",   "01623", "5612",
                                         "05623",  "054326", "012",     "0123456",
                                         "650123", "6",      "7",       "89"};
constexpr int kMinus = 10;

}  // namespace

CellPoints LayoutCell(int x, int y, int w, int h, int t) {
  // Integer division truncates toward zero in C++ as it does in the formulas.
  const int h1 = (h - 1) / 2;
  const int h2 = (h + 1) / 2;
  const int q = (h + 1) / 4;
  const int r = (t - 1) / 2;
  CellPoints p{};
  auto set = [&p](int first, int last, int px, int py) {
    for (int i = first; i <= last; ++i) p[i] = Point{px, py};
  };
  // 0: top bar
  set(0, 0, x + 2, y);
  set(1, 1, x + t + 1, y + t - 1);
  set(2, 2, x + w - 2 * t - 2, y + t - 1);
  set(3, 5, x + w - t - 3, y);
  // 1: upper right bar
  set(6, 6, x + w - t - 1, y + 1);
  set(7, 7, x + w - 2 * t, y + t);
  set(8, 8, x + w - 2 * t, y + h1 - t);
  set(9, 11, x + w - t - 1, y + h1 - 1);
  // 2: lower right bar
  set(12, 12, x + w - t - 1, y + h1 + 1);
  set(13, 13, x + w - 2 * t, y + h1 + t);
  set(14, 14, x + w - 2 * t, y + h - t - 1);
  set(15, 17, x + w - t - 1, y + h - 2);
  // 3: bottom bar
  set(18, 18, x + w - t - 3, y + h - 1);
  set(19, 19, x + w - 2 * t - 2, y + h - t);
  set(20, 20, x + t + 1, y + h - t);
  set(21, 23, x + 2, y + h - 1);
  // 4: lower left bar
  set(24, 24, x, y + h - 2);
  set(25, 25, x + t - 1, y + h - t - 1);
  set(26, 26, x + t - 1, y + h1 + t);
  set(27, 29, x, y + h1 + 1);
  // 5: upper left bar
  set(30, 30, x, y + h1 - 1);
  set(31, 31, x + t - 1, y + h1 - t);
  set(32, 32, x + t - 1, y + t);
  set(33, 35, x, y + 1);
  // 6: middle bar
  set(36, 36, x + t, y + h2 - t + 1);
  set(37, 37, x + 2, y + h2 - 1);
  set(38, 38, x + t, y + h2 + t - 3);
  set(39, 39, x + w - 2 * t - 1, y + h2 + t - 3);
  set(40, 40, x + w - t - 3, y + h2 - 1);
  set(41, 41, x + w - 2 * t - 1, y + h2 - t + 1);
  // 7: decimal point
  set(42, 42, x + w - t + 1, y + h - t);
  set(43, 43, x + w - t + 1, y + h);
  set(44, 44, x + w + 1, y + h);
  set(45, 45, x + w + 1, y + h - t);
  set(46, 47, x + w - t + 1, y + h - t);
  // 8: upper colon dot
  set(48, 48, x + w - t + 1, y + q - 1);
  set(49, 49, x + w + 1, y + q - 1);
  set(50, 50, x + w + 1, y + q + t - 1);
  set(51, 53, x + w - t + 1, y + q + t - 1);
  // 9: lower colon dot
  set(54, 54, x + w - t + 1, y + h2 + r + q - t);
  set(55, 55, x + w + 1, y + h2 + r + q - t);
  set(56, 56, x + w + 1, y + h2 + r + q);
  set(57, 59, x + w - t + 1, y + h2 + r + q);
  if (t == 1) {
    // A one-pixel middle bar has to lie on one row like the other bars; the slanted
    // ends would otherwise stick out above and below it.
    p[36].x += 1;
    p[36].y -= 1;
    p[38].x += 1;
    p[38].y += 1;
    p[39].x -= 1;
    p[39].y += 1;
    p[41].x -= 1;
    p[41].y -= 1;
  }
  return p;
}

MarkedText AttachMarkers(const std::string& text) {
  MarkedText marked;
  for (char c : text) {
    if (c == '.' || c == ':') {
      // A marker with nothing in front of it has no cell to light.
      if (marked.chars.empty()) continue;
      (c == '.' ? marked.points : marked.colons).back() += 1;
    } else {
      marked.chars.push_back(c);
      marked.points.push_back(0);
      marked.colons.push_back(0);
    }
  }
  return marked;
}

int AutoSizeWidth(int cells, int wordWidth, int space, int offSetX) {
  // Computed wide so that absurd settings saturate instead of overflowing.
  const long long n = static_cast<long long>(cells) * wordWidth +
                      static_cast<long long>(cells - 1) * space + 2LL * offSetX;
  return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

std::string SegmentsFor(char c) {
  if (c >= '0' && c <= '9') return kSegmentMap[c - '0'];
  switch (c) {
    case '-': return kSegmentMap[kMinus];
    case '.': return kSegmentMap[11];
    case ':': return kSegmentMap[12];
    default: return {};
  }
}

namespace {

void drawSegment(QPainter& painter, const CellPoints& cell, int segment) {
  QPoint polygon[6];
  for (int k = 0; k < 6; ++k) polygon[k] = QPoint(cell[6 * segment + k].x, cell[6 * segment + k].y);
  painter.drawPolygon(polygon, 6);
}

void drawSegments(QPainter& painter, const CellPoints& cell, const std::string& segments) {
  for (char s : segments) drawSegment(painter, cell, s - '0');
}

// Fill and outline in one colour, so the outline's pixels belong to the segment.
void useColour(QPainter& painter, TColor color) {
  const QColor qc = toQColor(color);
  painter.setPen(QPen(qc, 1, Qt::SolidLine));
  painter.setBrush(qc);
}

}  // namespace

}  // namespace led

namespace {

int autoSizeHeight(int offSetY, int wordHeight) {
  return static_cast<int>(std::clamp<long long>(2LL * offSetY + wordHeight, INT_MIN, INT_MAX));
}

}  // namespace

TLEDFontNum::TLEDFontNum(QWidget* parent) : QWidget(parent) {
  // Like a windowless control: no focus, and every pixel of its rectangle comes from its
  // own image, so the parent need not paint underneath.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(47, 38);
}

TLEDFontNum::~TLEDFontNum() = default;

void TLEDFontNum::setOffSetX(int value) { storeAndRequestRepaint(offSetX_, value); }

void TLEDFontNum::setOffSetY(int value) { storeAndRequestRepaint(offSetY_, value); }

void TLEDFontNum::setWordWidth(int value) {
  if (value > 2LL * thick_) storeAndRequestRepaint(wordWidth_, value);
}

void TLEDFontNum::setWordHeight(int value) {
  if (value == wordHeight_ || value <= 4LL * thick_ - 1) return;
  // Odd heights give the middle bar a row of its own.
  wordHeight_ = value % 2 == 0 ? value + 1 : value;
  update();
}

void TLEDFontNum::setThick(int value) {
  const long long t = value;
  if (2 * t < wordWidth_ && 4 * t - 1 < wordHeight_ && (wordHeight_ - 4 * t + 1) % 2 == 0)
    storeAndRequestRepaint(thick_, value);
}

void TLEDFontNum::setSpace(int value) { storeAndRequestRepaint(space_, value); }

void TLEDFontNum::setText(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  repaintNow();
}

void TLEDFontNum::setBGColor(TColor value) { storeAndRequestRepaint(bgColor_, value); }

void TLEDFontNum::setLightColor(TColor value) { storeAndRequestRepaint(lightColor_, value); }

void TLEDFontNum::setDarkColor(TColor value) { storeAndRequestRepaint(darkColor_, value); }

void TLEDFontNum::setFitWidth(int value) { storeAndRequestRepaint(fitWidth_, value); }

int TLEDFontNum::drawnWordWidth() const {
  if (fitWidth_ <= 0) return wordWidth_;
  const int cells = static_cast<int>(led::AttachMarkers(text_).chars.size());
  if (cells == 0 || led::AutoSizeWidth(cells, wordWidth_, space_, offSetX_) <= fitWidth_) return wordWidth_;
  // The widest cells that fit, but never so narrow that a segment has no room.
  const long long room = static_cast<long long>(fitWidth_) - 2LL * offSetX_ - static_cast<long long>(cells - 1) * space_;
  return static_cast<int>(std::clamp<long long>(room / cells, 2LL * thick_ + 1, wordWidth_));
}

void TLEDFontNum::setAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  if (!autoSize_) return;
  const int cells = static_cast<int>(led::AttachMarkers(text_).chars.size());
  const int n = led::AutoSizeWidth(cells, drawnWordWidth(), space_, offSetX_);
  if (width() != n) resize(n, autoSizeHeight(offSetY_, wordHeight_));
}

void TLEDFontNum::setDrawDarkColor(bool value) {
  if (value == drawDarkColor_) return;
  drawDarkColor_ = value;
  repaintNow();
}

namespace {

// How one cell is drawn: what a cell image depends on. A point or colon drawn twice is the
// same pixels as once; colours that are not drawn are left out, so that such cells match.
struct CellLook {
  char c = ' ';
  bool point = false;
  bool colon = false;
  int width = 0;
  int height = 0;
  int thick = 0;
  bool lit = false;
  TColor light = 0;
  bool darkDrawn = false;
  TColor dark = 0;
  bool operator==(const CellLook&) const = default;
};

struct CellLookHash {
  std::size_t operator()(const CellLook& k) const {
    std::size_t h = std::hash<long long>()((static_cast<long long>(k.width) << 40) ^
                                           (static_cast<long long>(k.height) << 20) ^ k.thick);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<unsigned char>(k.c) | k.point << 8 | k.colon << 9 | k.lit << 10 | k.darkDrawn << 11);
    mix(k.light);
    mix(k.dark);
    return h;
  }
};

// The segments of one cell, the unlit bars first, as the display paints them.
void drawCell(QPainter& painter, const led::CellPoints& cell, const CellLook& look) {
  if (look.darkDrawn) {
    led::useColour(painter, look.dark);
    led::drawSegments(painter, cell, led::SegmentsFor('8'));
    led::drawSegments(painter, cell, "789");
  }
  if (!look.lit) return;
  led::useColour(painter, look.light);
  if (look.c == '-') {
    // A marker after '-' is attached to it but not drawn.
    led::drawSegments(painter, cell, led::SegmentsFor('-'));
  } else if (look.c >= '0' && look.c <= '9') {
    led::drawSegments(painter, cell, led::SegmentsFor(look.c));
    if (look.point) led::drawSegment(painter, cell, 7);
    if (look.colon) led::drawSegments(painter, cell, "89");
  }
}

// A cell drawn once on a transparent image that holds all its points with a pixel to spare
// around them, and its place relative to the cell's corner. The segments are filled without
// antialiasing, so every pixel is either the segment's colour or untouched, and the image
// laid over the display's background gives exactly the pixels drawing the cell there gives.
struct CellImage {
  QImage image;
  QPoint offset;
};

// Cells larger than this are drawn each time: nothing shows such displays many times over.
constexpr int kLargestCachedCell = 256 * 256;
// The cells kept: more than every display of the windows shows at once; past it, all go.
constexpr std::size_t kCachedCells = 1024;

const CellImage* cachedCell(const CellLook& look) {
  // Per thread: a display is painted on the window thread, but nothing stops a report from
  // rendering one elsewhere.
  thread_local std::unordered_map<CellLook, CellImage, CellLookHash> cells;
  if (const auto found = cells.find(look); found != cells.end()) return &found->second;
  const led::CellPoints at = led::LayoutCell(0, 0, look.width, look.height, look.thick);
  int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  for (const led::Point& point : at) {
    minX = std::min(minX, point.x);
    minY = std::min(minY, point.y);
    maxX = std::max(maxX, point.x);
    maxY = std::max(maxY, point.y);
  }
  const long long w = 3LL + maxX - minX, h = 3LL + maxY - minY;
  if (w * h > kLargestCachedCell) return nullptr;
  if (cells.size() >= kCachedCells) cells.clear();
  CellImage cell{QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied),
                 QPoint(minX - 1, minY - 1)};
  cell.image.fill(Qt::transparent);
  QPainter painter(&cell.image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  drawCell(painter, led::LayoutCell(1 - minX, 1 - minY, look.width, look.height, look.thick), look);
  painter.end();
  return &cells.emplace(look, std::move(cell)).first->second;
}

}  // namespace

QImage TLEDFontNum::renderImage(qreal devicePixelRatio, CellDrawing drawing) const {
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  QImage image(qCeil(width() * ratio), qCeil(height() * ratio), QImage::Format_RGB32);
  if (image.isNull()) return image;
  // The painter then works in the control's own units; the points keep their places.
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  paintCells(painter, ratio, drawing);
  return image;
}

void TLEDFontNum::paintCells(QPainter& painter, qreal ratio, CellDrawing drawing) const {
  painter.fillRect(rect(), toQColor(bgColor_));
  const led::MarkedText marked = led::AttachMarkers(text_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Cell images are laid pixel for pixel: at another ratio the segments are drawn afresh.
  const bool cached = drawing == CellDrawing::Cached && ratio == 1.0;
  int cellLeft = 0;
  const int cellTop = offSetY_;
  const int cellWidth = drawnWordWidth();
  for (std::size_t i = 0; i < marked.chars.size(); ++i) {
    cellLeft += i == 0 ? offSetX_ : cellWidth + space_;
    CellLook look;
    look.c = marked.chars[i];
    look.point = marked.points[i] > 0;
    look.colon = marked.colons[i] > 0;
    look.width = cellWidth;
    look.height = wordHeight_;
    look.thick = thick_;
    look.darkDrawn = darkColor_ != bgColor_ && drawDarkColor_;
    look.dark = look.darkDrawn ? darkColor_ : 0;
    look.lit = look.c != ' ' && lightColor_ != bgColor_;
    look.light = look.lit ? lightColor_ : 0;
    if (const CellImage* cell = cached ? cachedCell(look) : nullptr) {
      painter.drawImage(QPoint(cellLeft, cellTop) + cell->offset, cell->image);
      continue;
    }
    drawCell(painter, led::LayoutCell(cellLeft, cellTop, cellWidth, wordHeight_, thick_), look);
  }
}

void TLEDFontNum::paintEvent(QPaintEvent* /*event*/) {
  PaintDigits(this);
}

bool TLEDFontNum::ownVisible() const {
  // A child of a hidden container is not hidden itself: it keeps painting (and sizing)
  // as the container's controls must, even though nothing reaches the screen.
  return !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void TLEDFontNum::PaintDigits(QPaintDevice* surface) {
  if (!ownVisible()) return;
  if (surface != nullptr) {
    ++paintCount_;
    // Straight onto the surface: an image of the whole control in between would cost a
    // second painter and a copy on every repaint, with the same pixels.
    QPainter painter(surface);
    paintCells(painter, surface->devicePixelRatioF(), CellDrawing::Cached);
  }
  autoSizeNow();
}

void TLEDFontNum::autoSizeNow() {
  if (!autoSize_) return;
  const int cells = static_cast<int>(led::AttachMarkers(text_).chars.size());
  const int n = led::AutoSizeWidth(cells, drawnWordWidth(), space_, offSetX_);
  // Against N + 1: a width of exactly N + 1 is left alone, as a new control's 47 is.
  if (width() != n + 1LL) resize(n, autoSizeHeight(offSetY_, wordHeight_));
}

void TLEDFontNum::repaintNow() {
  if (ui::RepaintBatch::take(this)) return;
  const int before = paintCount_;
  repaint();
  settleAfterBatch(before);
}

void TLEDFontNum::settleAfterBatch(int paintsBefore) {
  // Off screen (or not yet exposed) the paint cycle draws nothing, but the size must still
  // follow the text at once.
  if (paintCount_ == paintsBefore) PaintDigits(nullptr);
}
