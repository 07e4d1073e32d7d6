// TLEDFontNum: a seven-segment display that shows a short numeric text like a panel meter.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/colors.h"

// 0x00BBGGRR: low byte red, then green, then blue.
using protocol::TColor;
using protocol::clGreen;
using protocol::clLime;
using protocol::clRed;
QColor toQColor(TColor color);
TColor fromQColor(const QColor& color);

namespace led {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// The ten polygons of one cell, six points each: points 6*s .. 6*s+5 are segment s.
using CellPoints = std::array<Point, 60>;
CellPoints LayoutCell(int x, int y, int wordWidth, int wordHeight, int thick);

// The text with its '.' and ':' taken out, and for each remaining character (index
// from 0) how many points and colons attach to it.
struct MarkedText {
  std::string chars;
  std::vector<int> points;
  std::vector<int> colons;
};
MarkedText AttachMarkers(const std::string& text);

// N = n*WordWidth + (n-1)*Space + 2*OffSetX for n cells.
int AutoSizeWidth(int cells, int wordWidth, int space, int offSetX);

// Which segments light for a character, in drawing order; empty for a blank cell.
std::string SegmentsFor(char c);

}  // namespace led

class TLEDFontNum : public QWidget {
  Q_OBJECT

 public:
  // Create: 47 x 38, text "00", the initial values.
  explicit TLEDFontNum(QWidget* parent = nullptr);
  ~TLEDFontNum() override;

  int OffSetX() const { return offSetX_; }
  int OffSetY() const { return offSetY_; }
  int WordWidth() const { return wordWidth_; }
  int WordHeight() const { return wordHeight_; }
  int Thick() const { return thick_; }
  int Space() const { return space_; }
  const std::string& Text() const { return text_; }
  TColor BGColor() const { return bgColor_; }
  TColor LightColor() const { return lightColor_; }
  TColor DarkColor() const { return darkColor_; }
  bool AutoSize() const { return autoSize_; }
  bool DrawDarkColor() const { return drawDarkColor_; }

  void setOffSetX(int value);
  void setOffSetY(int value);
  void setWordWidth(int value);
  void setWordHeight(int value);
  void setThick(int value);
  void setSpace(int value);
  void setText(const std::string& value);  // repaints at once when it changes
  void setBGColor(TColor value);
  void setLightColor(TColor value);
  void setDarkColor(TColor value);
  void setAutoSize(bool value);
  void setDrawDarkColor(bool value);  // repaints at once when it changes

  // The widest the control may grow (0, the default: no limit). A text whose cells need more
  // is drawn with narrower cells, as narrow as fits but wider than 2 * Thick, instead of
  // growing into whatever stands beside it; WordWidth itself is kept.
  int FitWidth() const { return fitWidth_; }
  void setFitWidth(int value);
  // The cell width the current text is drawn with: WordWidth, or less under FitWidth.
  int drawnWordWidth() const;

  // Renders the whole control into an image of its current size (what PaintDigits
  // draws), without touching the screen or the size. At a device pixel ratio above 1 the
  // image has that many pixels per unit of size, and the segments are drawn at that
  // resolution, so that they stay sharp on a scaled desktop. At a ratio of 1 each cell is
  // laid from an image of it drawn the first time it was needed (Cached), which gives the
  // same pixels as drawing its segments there (Direct, for tests and benchmarks).
  enum class CellDrawing { Cached, Direct };
  QImage renderImage(qreal devicePixelRatio = 1.0, CellDrawing drawing = CellDrawing::Cached) const;

  // How many times PaintDigits has painted onto a surface; a run that only sizes the control
  // (nothing shows it) is not counted.
  int paintCount() const { return paintCount_; }

  // For ui::RepaintBatch, once it has repainted the windows: a display that did not paint
  // since (nothing shows it) has its size follow its text, as an immediate repaint would.
  void settleAfterBatch(int paintsBefore);
  // The auto-size step alone: the size the current text asks for, taken at once. The batch
  // takes it before it repaints, so that a display that grows or shrinks is painted once, at
  // its new size, together with what it uncovers.
  void autoSizeNow();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Draws onto surface when there is one (the paint cycle); off screen there is nothing to
  // copy onto, and only the auto-size step has an effect.
  void PaintDigits(QPaintDevice* surface);
  // The background and every cell, in the control's own units, on a painter whose device has
  // `ratio` pixels per unit: the display's image and the paint cycle share it.
  void paintCells(QPainter& painter, qreal ratio, CellDrawing drawing) const;
  // The rule of the plain properties: a different value is stored and a repaint requested.
  template <class T>
  void storeAndRequestRepaint(T& field, T value) {
    if (value == field) return;
    field = value;
    update();
  }
  // A Text or DrawDarkColor change: paint within the call, on screen or not; while a
  // ui::RepaintBatch is open, when the batch closes.
  void repaintNow();
  // The control's own Visible flag: not hidden explicitly, whether or not its parent shows.
  bool ownVisible() const;

  bool autoSize_ = true;
  int offSetX_ = 4;
  int wordWidth_ = 17;
  int offSetY_ = 4;
  int space_ = 4;
  int wordHeight_ = 29;
  int thick_ = 3;
  std::string text_ = "00";
  TColor lightColor_ = 0x0000FFF7;
  TColor bgColor_ = 0x004A424A;
  TColor darkColor_ = 0x00636363;
  bool drawDarkColor_ = false;
  int paintCount_ = 0;
  int fitWidth_ = 0;
};
