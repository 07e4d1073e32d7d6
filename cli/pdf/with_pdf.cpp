// capctl-read's report drawn by the window's renderer, on a platform of no display.
#include <QGuiApplication>

#include <memory>

#include "cli/app.h"
#include "ui/commissioning_report.h"

namespace cli {

void installReportWriter() {
  setReportWriter([](const protocol::CommissioningData& data, const std::string& path) {
    // Fonts need a GUI application; the offscreen platform needs no display.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
      static int argc = 3;
      static char name[] = "capctl-read", option[] = "-platform", platform[] = "offscreen";
      static char* argv[] = {name, option, platform, nullptr};
      app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return ui::writeCommissioningReport(data, QString::fromStdString(path)).toStdString();
  });
}

}  // namespace cli
