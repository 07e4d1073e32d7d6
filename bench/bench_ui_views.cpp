// Prints the window program's CPU per polling cycle with the trend page and the traffic
// monitor shown and hidden, after a given number of minutes of samples: the figures that say
// whether a view's cost grows with what it holds, and whether a hidden view costs anything.
//
//   bench_ui_views --port LINK [--baud N] [--cycles N] [--minutes M]
//
// LINK is a simulator's pty (capctl-sim --pty LINK --frozen); the window polls it once a
// second with its own timer. The trend's hour and the monitor's rows are filled first with M
// minutes of samples and exchanges of simulated time (a sample a second, as a 1 s poll brings
// them), then each view is measured for N cycles shown, then N cycles hidden. Prints one
// "name value" line per figure, CPU in milliseconds per cycle (every thread of the process).
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_ui_window.h"
#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "link/traffic_tap.h"
#include "ui/Ufrmmain.h"
#include "ui/engineering_window.h"
#include "ui/message_box.h"
#include "ui/traffic_model.h"
#include "ui/traffic_monitor.h"
#include "ui/trend_page.h"

namespace {

using namespace benchui;

// CPU per shown reply over the next `cycles` replies.
double cpuPerCycle(const ShownReplies& shown, long cycles) {
  const long first = shown.count;
  const double cpu0 = cpuMillis();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cycles * 5 + 30);
  // Wakes the loop now and then, so that the deadline is looked at.
  QTimer watchdog;
  watchdog.start(1000);
  while (shown.count < first + cycles && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const long done = shown.count - first;
  return done > 0 ? (cpuMillis() - cpu0) / static_cast<double>(done) : NAN;
}

// The trend's samples of the last `minutes`, a second apart, ending now.
void fillTrend(ui::TrendPage& trend, int minutes) {
  const auto steadyNow = std::chrono::steady_clock::now();
  const auto wallNow = std::chrono::system_clock::now();
  for (int i = minutes * 60; i > 0; --i) {
    protocol::CyclicSample sample;
    const double wave = std::sin(i / 97.0);
    sample.values = {0.95 + 0.02 * wave, 0.94, 0.98, 230 + 3 * wave, 229.8, 231.1, 107 + 10 * wave, 116.9, 101.9};
    sample.stepsSwitchedIn = 8;
    trend.addSample(steadyNow - std::chrono::seconds(i), wallNow - std::chrono::seconds(i), sample);
  }
}

// The monitor's rows of `minutes` of exchanges, one a second, through the process's tap.
void fillMonitor(ui::TrafficMonitor& monitor, int minutes) {
  const std::vector<std::uint8_t> request = commlink::rtu::withCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x35});
  std::vector<std::uint8_t> reply = {0x01, 0x03, 0x6A};
  reply.resize(3 + 0x6A, 0x01);
  const std::string replyText = commlink::FormatFrameText(commlink::rtu::withCrc(reply));
  for (int i = 0; i < minutes * 60; ++i) {
    commlink::trafficTap().recordRequest(request, 9600, platform::Parity::None);
    commlink::trafficTap().recordReply(replyText, false);
    if (i % 1000 == 999) monitor.model()->refresh();
  }
  monitor.model()->refresh();
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  int baud = 9600;
  long cycles = 10;
  int minutes = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") port = argv[i + 1];
    else if (option == "--baud") baud = std::atoi(argv[i + 1]);
    else if (option == "--cycles") cycles = std::atol(argv[i + 1]);
    else if (option == "--minutes") minutes = std::atoi(argv[i + 1]);
  }
  if (port.empty() || baud <= 0 || cycles <= 0 || minutes <= 0 || minutes > 60) {
    std::fprintf(stderr, "usage: bench_ui_views --port LINK [--baud N] [--cycles N] [--minutes 1..60]\n");
    return 2;
  }

  const std::string folder = benchui::useSettingsForPort("views", port, baud);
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
      std::fprintf(stderr, "bench_ui_views: the port %s did not open\n", port.c_str());
      return 1;
    }
    ShownReplies shown(window.Commstat);
    window.BitBtn1->click();
    ui::EngineeringWindow* engineering = ui::engineeringWindowOf(window);
    ui::TrendPage* trend = engineering->trendPage();
    fillTrend(*trend, minutes);
    cpuPerCycle(shown, 2);  // the first request leaves one interval after the press

    std::printf("minutes %d\n", minutes);
    std::printf("cycles %ld\n", cycles);
    std::printf("none_shown %.2f\n", cpuPerCycle(shown, cycles));
    engineering->open();
    engineering->trendButton()->click();
    settle(std::chrono::milliseconds(300));
    std::printf("trend_shown %.2f\n", cpuPerCycle(shown, cycles));
    std::printf("trend_points %zu\n", trend->history().points().size());
    engineering->close();
    std::printf("trend_hidden %.2f\n", cpuPerCycle(shown, cycles));

    ui::TrafficMonitor* monitor = ui::openTrafficMonitor(&window);
    fillMonitor(*monitor, minutes);
    settle(std::chrono::milliseconds(300));
    std::printf("monitor_shown %.2f\n", cpuPerCycle(shown, cycles));
    std::printf("monitor_rows %d\n", monitor->model()->rowCount());
    monitor->close();
    std::printf("monitor_hidden %.2f\n", cpuPerCycle(shown, cycles));
    std::printf("boxes %d\n", boxes.count);
    window.BitBtn1->click();
    if (boxes.count) status = 1;
  }
  ui::setMessageBoxPresenter(nullptr);
  benchui::dropSettings(folder);
  return status;
}
