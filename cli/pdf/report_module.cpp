// capctl-read's report drawn by the window's renderer, on a platform of no display: the
// module capctl-read loads when it writes a report (cli/pdf/with_pdf.cpp).
#include "cli/pdf/report_module.h"

#include <QGuiApplication>

#include <cstring>
#include <memory>

#include "ui/commissioning_report.h"

namespace {

std::string writeReport(const protocol::CommissioningData& data, const std::string& path) {
  // Fonts need a GUI application; the offscreen platform needs no display.
  std::unique_ptr<QGuiApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 3;
    static char name[] = "capctl-read", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  return ui::writeCommissioningReport(data, QString::fromStdString(path)).toStdString();
}

}  // namespace

extern "C" cli::ReportModuleWriter capctl_read_report_writer(const char* version, std::string* whyNot) {
  if (std::strcmp(version, CAPCTL_VERSION) != 0) {
    *whyNot = std::string("it is of version ") + CAPCTL_VERSION + ", this capctl-read of " + version;
    return nullptr;
  }
  return &writeReport;
}
