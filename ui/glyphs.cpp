// The windows' glyphs and decoration pictures.
#include "ui/glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace ui {
namespace {

QPixmap transparentPixmap(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A picture shading from left to right through the given stops.
QPixmap horizontalFade(QSize size, const QGradientStops& stops) {
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  QLinearGradient fade(0, 0, size.width(), 0);
  fade.setStops(stops);
  painter.fillRect(pixmap.rect(), fade);
  return pixmap;
}

QPixmap lampGlyph(QColor lit) {
  QPixmap pixmap = transparentPixmap(QSize(16, 16));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient shine(QPointF(6, 5.5), 8);
  shine.setColorAt(0, lit.lighter(170));
  shine.setColorAt(0.45, lit);
  shine.setColorAt(1, lit.darker(160));
  painter.setPen(QPen(lit.darker(250), 1));
  painter.setBrush(shine);
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return pixmap;
}

}  // namespace

QPixmap imageList1Glyph(int index) {
  switch (index) {
    case 0: return lampGlyph(QColor(0, 190, 0));
    case 2: return lampGlyph(QColor(220, 0, 0));
    default: return lampGlyph(QColor(150, 150, 150));
  }
}

QPixmap okGlyph() {
  QPixmap pixmap = transparentPixmap(QSize(16, 16));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(3, 8.5);
  tick.lineTo(6.5, 12);
  tick.lineTo(13, 4);
  painter.drawPath(tick);
  return pixmap;
}

QPixmap cancelGlyph() {
  QPixmap pixmap = transparentPixmap(QSize(16, 16));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4, 4), QPointF(12, 12));
  painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  return pixmap;
}

QPixmap bannerPicture(QSize size) {
  QPixmap pixmap = horizontalFade(size, {{0, QColor(16, 56, 128)}, {0.6, QColor(54, 110, 190)}, {1, QColor(226, 234, 246)}});
  QPainter painter(&pixmap);
  // A small port symbol at the left, where the title text does not reach.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(230, 236, 246), 1.5));
  painter.setBrush(Qt::NoBrush);
  const int mid = size.height() / 2;
  painter.drawRoundedRect(QRectF(14, mid - 7, 28, 14), 4, 4);
  for (int pin = 0; pin < 4; ++pin) painter.drawPoint(QPointF(20 + pin * 5, mid - 2));
  for (int pin = 0; pin < 3; ++pin) painter.drawPoint(QPointF(22.5 + pin * 5, mid + 3));
  return pixmap;
}

QPixmap connectorPicture(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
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
  const double step = (shell.width() - 28) / 4;
  for (int pin = 0; pin < 5; ++pin)
    painter.drawEllipse(QPointF(shell.left() + 14 + pin * step, shell.top() + 14), 3, 3);
  for (int pin = 0; pin < 4; ++pin)
    painter.drawEllipse(QPointF(shell.left() + 14 + step / 2 + pin * step, shell.top() + 30), 3, 3);
  return pixmap;
}

QPixmap panelPicture(QSize size) {
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  QLinearGradient shade(0, 0, 0, size.height());
  shade.setColorAt(0, QColor(24, 28, 36));
  shade.setColorAt(1, QColor(8, 10, 14));
  painter.fillRect(pixmap.rect(), shade);
  painter.setPen(QColor(70, 80, 96));
  painter.drawRect(pixmap.rect().adjusted(2, 2, -3, -3));
  return pixmap;
}

QPixmap headingPicture(QSize size) {
  return horizontalFade(size, {{0, QColor(40, 90, 170)}, {1, QColor(236, 242, 250)}});
}

}  // namespace ui
