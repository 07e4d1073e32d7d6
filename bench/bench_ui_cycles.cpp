// Prints what many cycles of reading cost the tool: its CPU per cycle, resident memory after
// start and after the cycles, and its threads, polling a simulator with the main window's own
// Timer1 shortened to a few milliseconds.
//
//   bench_ui_cycles --port LINK [--baud N] [--cycles N] [--interval MS]
//
// LINK is a simulator's pty (capctl-sim --pty LINK --frozen); the window runs on whatever
// platform Qt is given (Xvfb for the figures, offscreen for a quick look). Prints one
// "name value" line per figure.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_ui_window.h"
#include "link/UCommTrm.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/message_box.h"

namespace {

using namespace benchui;

// A field of /proc/self/status ("VmRSS", "Threads"), as its first number.
long statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  int baud = 38400;
  long cycles = 10000;
  int interval = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") port = argv[i + 1];
    else if (option == "--baud") baud = std::atoi(argv[i + 1]);
    else if (option == "--cycles") cycles = std::atol(argv[i + 1]);
    else if (option == "--interval") interval = std::atoi(argv[i + 1]);
  }
  if (port.empty() || baud <= 0 || cycles <= 0 || interval <= 0) {
    std::fprintf(stderr, "usage: bench_ui_cycles --port LINK [--baud N] [--cycles N] [--interval MS]\n");
    return 2;
  }

  const std::string folder = benchui::useSettingsForPort("cycles", port, baud);
  if (folder.empty()) return 1;

  ui::Application application(argc, argv);
  CountingBoxes boxes;
  ui::setMessageBoxPresenter(&boxes);
  int status = 0;
  {
    TFrmMain window;
    window.show();
      settle(std::chrono::milliseconds(500));
    if (!commlink::CommHandle) {
      std::fprintf(stderr, "bench_ui_cycles: the port %s did not open\n", port.c_str());
      return 1;
    }
    const long rssStart = statusField("VmRSS");
    const long threads = statusField("Threads");

    ShownReplies shown(window.Commstat);
    window.BitBtn1->click();
    // The seam: the window's own timer, a few milliseconds instead of [Auto] blank's seconds.
    window.Timer1->start(interval);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const double cpu0 = cpuMillis();
    const auto wall0 = std::chrono::steady_clock::now();
    // A timer of its own wakes the loop now and then, so that the deadline is looked at.
    QTimer watchdog;
    watchdog.start(1000);
    // The resident size at each tenth of the cycles: flat, or growing with them.
    std::vector<long> rssByTenth;
    while (shown.count < cycles && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (shown.count >= cycles * static_cast<long>(rssByTenth.size() + 1) / 10)
        rssByTenth.push_back(statusField("VmRSS"));
    }
    const double cpu = cpuMillis() - cpu0;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    window.BitBtn1->click();
    const long rssEnd = statusField("VmRSS");

    std::printf("cycles %ld\n", shown.count);
    std::printf("interval_ms %d\n", interval);
    std::printf("cpu_ms_per_cycle %.3f\n", shown.count ? cpu / static_cast<double>(shown.count) : 0.0);
    std::printf("wall_ms_per_cycle %.3f\n", shown.count ? wall / static_cast<double>(shown.count) : 0.0);
    std::printf("rss_kib_after_start %ld\n", rssStart);
    std::printf("rss_kib_by_tenth");
    for (const long rss : rssByTenth) std::printf(" %ld", rss);
    std::printf("\n");
    std::printf("rss_kib_after_cycles %ld\n", rssEnd);
    std::printf("threads %ld\n", threads);
    std::printf("boxes %d%s%s\n", boxes.count, boxes.count ? " first: " : "", boxes.first.c_str());
    if (shown.count < cycles) status = 1;
  }
  ui::setMessageBoxPresenter(nullptr);
  benchui::dropSettings(folder);
  return status;
}
