// The windows' glyphs and decoration pictures, drawn in code so that no image files ship.
#pragma once

#include <QPixmap>
#include <QSize>

namespace ui {

// ImageList1: four 16 x 16 glyphs of a small rounded lamp: 0 green, 1 grey, 2 red, 3 grey.
QPixmap imageList1Glyph(int index);

// Button glyphs of the port dialog: a tick for OK, a cross for Cancel.
QPixmap okGlyph();
QPixmap cancelGlyph();

// Title banner of the port dialog, a blue strip that fades to the right.
QPixmap bannerPicture(QSize size);
// The port dialog's side picture: a nine-pin serial connector.
QPixmap connectorPicture(QSize size);
// Background of a page that holds displays: dark, with a faint frame.
QPixmap panelPicture(QSize size);
// Heading strip of a parameter page.
QPixmap headingPicture(QSize size);

}  // namespace ui
