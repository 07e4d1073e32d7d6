// The repaint batch: the displays it took, painted in one repaint per window as it closes.
#include "ui/repaint_batch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <set>
#include <vector>

#include "ui/myLEDFont.h"

namespace ui {

namespace {

struct Taken {
  QPointer<TLEDFontNum> display;
  int paintsBefore;
};

int depth = 0;
std::vector<Taken> taken;
int repaints = 0;

void paintTaken() {
  std::vector<Taken> displays;
  displays.swap(taken);
  // Each display is marked dirty itself: a region marked on the window alone is not enough,
  // since the displays paint opaquely and the window's own repaint leaves their rectangles
  // to them. A display takes the size of its new text first, so that what it uncovers is in
  // the same repaint instead of one of its own after it. One synchronous update request per
  // window then paints every widget marked dirty in it (the lamps of the same reply too)
  // and flushes once.
  std::set<QWidget*> windows;
  for (const Taken& t : displays) {
    if (!t.display || !t.display->isVisible()) continue;
    t.display->autoSizeNow();
    t.display->update();
    windows.insert(t.display->window());
  }
  for (QWidget* window : windows) {
    ++repaints;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
  }
  for (const Taken& t : displays)
    if (t.display) t.display->settleAfterBatch(t.paintsBefore);
}

}  // namespace

RepaintBatch::RepaintBatch() { ++depth; }

RepaintBatch::~RepaintBatch() {
  if (--depth == 0) paintTaken();
}

bool RepaintBatch::take(TLEDFontNum* display) {
  if (depth == 0) return false;
  for (const Taken& t : taken)
    if (t.display == display) return true;
  taken.push_back({display, display->paintCount()});
  return true;
}

int RepaintBatch::windowRepaints() { return repaints; }

}  // namespace ui
