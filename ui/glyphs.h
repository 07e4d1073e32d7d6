// The windows' glyphs and decoration pictures, drawn in code so that no image files ship. Each
// is drawn for a device pixel ratio (the screen's on a scaled desktop), so that it is as sharp
// there as at 1; its size is given in device-independent pixels either way.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace ui {

// ImageList1: four 16 x 16 glyphs of a small rounded lamp: 0 green, 1 grey, 2 red, 3 grey.
QPixmap imageList1Glyph(int index, qreal devicePixelRatio = 1.0);

// Button glyphs of the port dialog: a tick for OK, a cross for Cancel.
QPixmap okGlyph(qreal devicePixelRatio = 1.0);
QPixmap cancelGlyph(qreal devicePixelRatio = 1.0);
// A glyph as a button's icon, at 1 and at the highest ratio of the screens.
QIcon buttonIcon(QPixmap (*glyph)(qreal));

// Title banner of the port dialog, a blue strip that fades to the right.
QPixmap bannerPicture(QSize size, qreal devicePixelRatio = 1.0);
// The port dialog's side picture: a nine-pin serial connector.
QPixmap connectorPicture(QSize size, qreal devicePixelRatio = 1.0);
// Background of a page that holds displays: dark, with a faint frame.
QPixmap panelPicture(QSize size, qreal devicePixelRatio = 1.0);
// Heading strip of a parameter page.
QPixmap headingPicture(QSize size, qreal devicePixelRatio = 1.0);

}  // namespace ui
