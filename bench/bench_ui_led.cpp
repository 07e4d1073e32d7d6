// Prints what a seven-segment display costs: one full repaint, one Text change, nine per reply.
// With --sheet FILE.png it writes a sheet of sample displays instead, to look at.
#include "ui/myLEDFont.h"

#include <QApplication>
#include <QWindow>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/wait_until.h"

namespace {

// CPU time of the whole process, all threads together, in microseconds: 2 s and 500000 ns give
// 2000500.
double cpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The monotonic clock is not moved by a change of the system time, so differences between two
// readings hold.
double wallMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Runs a tenth of the passes untimed first, then prints the mean per pass. The callback gets the
// pass number so that it can alternate its input; both loops count from 0.
void measure(const char* what, int runs, const std::function<void(int)>& once) {
  for (int i = 0; i < runs / 10; ++i) once(i);  // warm up
  const double cpu0 = cpuMicros();
  const double wall0 = wallMicros();
  for (int i = 0; i < runs; ++i) once(i);
  const double cpu = (cpuMicros() - cpu0) / runs;
  const double wall = (wallMicros() - wall0) / runs;
  std::printf("%-46s %8.2f us CPU  %8.2f us wall  (%d runs)\n", what, cpu, wall, runs);
}

// The main window's face displays: Thick 3, Space 3, "000.0", unlit segments off.
TLEDFontNum* faceDisplay(QWidget* parent, int x, int y) {
  // The parent widget owns the display and deletes it, so callers keep plain pointers.
  auto* d = new TLEDFontNum(parent);
  d->move(x, y);
  d->setThick(3);
  d->setSpace(3);
  d->setText("000.0");
  return d;
}

// Rows of sample texts; columns: the face's displays, the same with unlit segments drawn,
// and the small displays of the hidden pages.
int writeSheet(QApplication& app, const char* path) {
  const char* texts[] = {"229.5", "-0.5", "0.980", "12:30", "65.535", "00000."};
  QWidget panel;
  panel.setStyleSheet("background: black");
  // Six rows of 48 pixels with a margin of 10 above and below, 308 in all. The 6 must follow the
  // number of texts.
  panel.resize(480, 20 + 48 * 6);
  int y = 10;
  for (const char* text : texts) {
    faceDisplay(&panel, 10, y)->setText(text);
    TLEDFontNum* dark = faceDisplay(&panel, 150, y);
    dark->setDrawDarkColor(true);
    dark->setText(text);
    auto* small = new TLEDFontNum(&panel);
    small->move(290, y + 10);
    small->setOffSetX(2);
    small->setOffSetY(1);
    small->setWordWidth(10);
    small->setWordHeight(15);
    small->setThick(1);
    small->setSpace(3);
    small->setText(text);
    y += 48;
  }
  panel.show();
  app.processEvents();
  // The image is taken from the widget itself, so no visible screen is needed; save fails on a
  // path it cannot write or a file type it does not know.
  if (!panel.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. This has to come before
  // QApplication, which picks its platform when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--sheet") return writeSheet(app, argv[2]);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;

  QWidget panel;
  panel.resize(609, 262);
  panel.setStyleSheet("background: black");
  std::vector<TLEDFontNum*> displays;
  // Three rows by three columns give the nine displays of the one-reply figure; the first, at 176,
  // 106, serves the single-display figures.
  for (int row : {106, 154, 202})
    for (int column : {176, 280, 384}) displays.push_back(faceDisplay(&panel, column, row));
  panel.show();
  // Qt paints a window only once it is exposed, so timing earlier would leave the painting out.
  // The second callback keeps events moving, without which the exposure would not arrive.
  const bool exposed = testsupport::waitUntil(
      [&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }, std::chrono::seconds(5),
      [&] { app.processEvents(QEventLoop::AllEvents, 20); });
  app.processEvents();
  if (!exposed) {
    std::fprintf(stderr, "the panel was not exposed\n");
    return 1;
  }

  TLEDFontNum* d = displays.front();
  // Even passes set the first text and odd ones the second, so successive passes differ, here in
  // one digit.
  const std::string texts[2] = {"220.5", "221.5"};
  std::printf("platform %s, display %dx%d\n", qPrintable(QGuiApplication::platformName()), d->width(),
              d->height());
  measure("full repaint of one \"000.0\" display", runs, [&](int) { d->repaint(); });
  measure("Text change on one display", runs, [&](int i) { d->setText(texts[i % 2]); });
  // Shows the cost of a call that brings nothing new, to compare with the change above.
  measure("same Text again", runs, [&](int) { d->setText(d->Text()); });
  measure("render only (off-screen image)", runs, [&](int) { (void)d->renderImage(); });
  measure("render only, every segment drawn", runs,
          [&](int) { (void)d->renderImage(1.0, TLEDFontNum::CellDrawing::Direct); });
  // One pass changes all nine displays, so the figure is per reply, not per display. Dividing the
  // runs by 9 keeps the work alike: 20000 becomes 2222 passes, or 19998 text changes.
  measure("one reply: nine displays change Text", runs / 9, [&](int i) {
    for (TLEDFontNum* each : displays) each->setText(texts[i % 2]);
  });
  std::printf("paintings counted on the first display: %d\n", d->paintCount());
  return 0;
}
