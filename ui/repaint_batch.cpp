// The repaint batch: the displays it took, painted in one repaint per window as it closes.
#include "ui/repaint_batch.h"

#include <QPointer>
#include <QRegion>

#include <map>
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
  std::map<QWidget*, QRegion> windows;
  for (const Taken& t : displays) {
    if (!t.display || !t.display->isVisible()) continue;
    QWidget* window = t.display->window();
    windows[window] += QRect(t.display->mapTo(window, QPoint(0, 0)), t.display->size());
  }
  for (const auto& [window, region] : windows) {
    ++repaints;
    window->repaint(region);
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
