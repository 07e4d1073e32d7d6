// The windows' glyphs and decoration pictures.
#include "ui/glyphs.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace ui {
namespace {

// A picture of `size` device-independent pixels with `ratio` device pixels to each; a painter
// on it works in device-independent pixels.
QPixmap pixmapFor(QSize size, qreal ratio) {
  // A ratio of zero or below counts as 1, so the pixmap keeps a usable size.
  const qreal r = ratio > 0 ? ratio : 1.0;
  // Rounded up so that a fractional ratio loses no part of a pixel: 16 at a ratio of 1.3 is 20.8
  // and gives 21. The new pixels are undefined, so each caller fills them before drawing on them.
  QPixmap pixmap(qCeil(size.width() * r), qCeil(size.height() * r));
  // Must precede the painter, which takes its scale from the pixmap when it begins; set later, the
  // drawing would stay at one device pixel per unit.
  pixmap.setDevicePixelRatio(r);
  return pixmap;
}

QPixmap transparentPixmap(QSize size, qreal ratio) {
  QPixmap pixmap = pixmapFor(size, ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A picture shading from left to right through the given stops.
QPixmap horizontalFade(QSize size, const QGradientStops& stops, qreal ratio) {
  QPixmap pixmap = pixmapFor(size, ratio);
  QPainter painter(&pixmap);
  // Both ends lie at y 0, so the colour depends on x alone.
  QLinearGradient fade(0, 0, size.width(), 0);
  fade.setStops(stops);
  painter.fillRect(QRect(QPoint(0, 0), size), fade);
  return pixmap;
}

QPixmap lampGlyph(QColor lit, qreal ratio) {
  QPixmap pixmap = transparentPixmap(QSize(16, 16), ratio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The highlight sits up and left of the disc's centre (8, 8). The far rim is about 9.7 from it,
  // beyond the radius of 8, and there the gradient goes on with its last, darkest colour.
  QRadialGradient shine(QPointF(6, 5.5), 8);
  // Where lighter() would pass full brightness it takes away saturation instead, so the green and
  // red highlights turn paler; grey 150 times 1.7 just reaches 255, white.
  shine.setColorAt(0, lit.lighter(170));
  shine.setColorAt(0.45, lit);
  shine.setColorAt(1, lit.darker(160));
  painter.setPen(QPen(lit.darker(250), 1));
  painter.setBrush(shine);
  // The pen straddles the outline, so the lamp covers 1 to 15 and leaves a clear pixel on each
  // side.
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return pixmap;
}

}  // namespace

QPixmap imageList1Glyph(int index, qreal devicePixelRatio) {
  switch (index) {
    case 0: return lampGlyph(QColor(0, 190, 0), devicePixelRatio);
    case 2: return lampGlyph(QColor(220, 0, 0), devicePixelRatio);
    // Takes 1 and 3 and also an index outside the list, so a lamp comes back for any number.
    default: return lampGlyph(QColor(150, 150, 150), devicePixelRatio);
  }
}

QPixmap okGlyph(qreal devicePixelRatio) {
  QPixmap pixmap = transparentPixmap(QSize(16, 16), devicePixelRatio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Round caps reach 1.25 past the end points, so the tip at x 13 ends at 14.25, still inside the
  // 16 pixels.
  painter.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(3, 8.5);
  tick.lineTo(6.5, 12);
  tick.lineTo(13, 4);
  painter.drawPath(tick);
  return pixmap;
}

QPixmap cancelGlyph(qreal devicePixelRatio) {
  QPixmap pixmap = transparentPixmap(QSize(16, 16), devicePixelRatio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4, 4), QPointF(12, 12));
  painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  return pixmap;
}

// Default arguments do not apply through a function pointer, so the ratio is passed each time. The
// icon holds both pixmaps and picks the one that suits the screen it is painted on.
QIcon buttonIcon(QPixmap (*glyph)(qreal)) {
  QIcon icon(glyph(1.0));
  // The application's ratio is the highest among its screens; without an application object it
  // counts as 1 and the second pixmap is left out.
  const qreal highest = qApp ? qApp->devicePixelRatio() : 1.0;
  if (highest > 1.0) icon.addPixmap(glyph(highest));
  return icon;
}

QPixmap bannerPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap = horizontalFade(
      size, {{0, QColor(16, 56, 128)}, {0.6, QColor(54, 110, 190)}, {1, QColor(226, 234, 246)}}, devicePixelRatio);
  QPainter painter(&pixmap);
  // A small port symbol at the left, where the title text does not reach.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(230, 236, 246), 1.5));
  painter.setBrush(Qt::NoBrush);
  const int mid = size.height() / 2;
  painter.drawRoundedRect(QRectF(14, mid - 7, 28, 14), 4, 4);
  // The upper points stand at x 20, 25, 30 and 35, the lower ones half a step on at 22.5, 27.5 and
  // 32.5.
  for (int pin = 0; pin < 4; ++pin) painter.drawPoint(QPointF(20 + pin * 5, mid - 2));
  for (int pin = 0; pin < 3; ++pin) painter.drawPoint(QPointF(22.5 + pin * 5, mid + 3));
  return pixmap;
}

QPixmap connectorPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap = pixmapFor(size, devicePixelRatio);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Divided by 2.0 rather than 2, so an odd height keeps its half pixel and the shell stays
  // centred.
  const QRectF shell(8, size.height() / 2.0 - 22, size.width() - 16, 44);
  QPainterPath trapezoid;
  trapezoid.moveTo(shell.left(), shell.top());
  trapezoid.lineTo(shell.right(), shell.top());
  trapezoid.lineTo(shell.right() - 9, shell.bottom());
  trapezoid.lineTo(shell.left() + 9, shell.bottom());
  trapezoid.closeSubpath();
  QLinearGradient metal(0, shell.top(), 0, shell.bottom());
  metal.setColorAt(0, QColor(210, 214, 222));
  metal.setColorAt(1, QColor(140, 146, 160));
  painter.setPen(QPen(QColor(70, 76, 90), 1.5));
  painter.setBrush(metal);
  painter.drawPath(trapezoid);
  painter.setBrush(QColor(40, 44, 52));
  painter.setPen(Qt::NoPen);
  // Five pins have four gaps between them, with 14 left free at both ends. A width of 128 gives a
  // shell of 112 and a step of 21: upper pins at x 22 to 106, lower ones from 32.5 to 95.5.
  const double step = (shell.width() - 28) / 4;
  for (int pin = 0; pin < 5; ++pin)
    painter.drawEllipse(QPointF(shell.left() + 14 + pin * step, shell.top() + 14), 3, 3);
  for (int pin = 0; pin < 4; ++pin)
    painter.drawEllipse(QPointF(shell.left() + 14 + step / 2 + pin * step, shell.top() + 30), 3, 3);
  return pixmap;
}

QPixmap panelPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap = pixmapFor(size, devicePixelRatio);
  QPainter painter(&pixmap);
  QLinearGradient shade(0, 0, 0, size.height());
  shade.setColorAt(0, QColor(24, 28, 36));
  shade.setColorAt(1, QColor(8, 10, 14));
  const QRect area(QPoint(0, 0), size);
  painter.fillRect(area, shade);
  painter.setPen(QColor(70, 80, 96));
  // A one-pixel outline reaches one pixel past the rectangle's right and bottom edges, hence 3
  // there against 2 at the left and top: the margin comes out as 2 on all sides.
  painter.drawRect(area.adjusted(2, 2, -3, -3));
  return pixmap;
}

QPixmap headingPicture(QSize size, qreal devicePixelRatio) {
  return horizontalFade(size, {{0, QColor(40, 90, 170)}, {1, QColor(236, 242, 250)}}, devicePixelRatio);
}

}  // namespace ui
