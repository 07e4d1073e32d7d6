// Program entry: the command line, the application, the main window, the about box, the message
// loop, and the stop signals.
#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "settings/settings_location.h"
#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"
#include "ui/command_line.h"
#include "ui/message_box.h"
#include "ui/stop_signals.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  switch (ui::commandLineAction(std::vector<std::string>(argv + 1, argv + argc))) {
    case ui::CommandLineAction::PrintHelp:
      std::fputs(ui::helpText(settings::locateSettings()).c_str(), stdout);
      return 0;
    case ui::CommandLineAction::PrintVersion:
      std::fputs(ui::versionText().c_str(), stdout);
      return 0;
    case ui::CommandLineAction::RunWindow:
      break;
  }

  // Without TZ, glibc looks at /etc/localtime again for every local time it gives: a file
  // status call a second for the status bar's clock alone. With TZ naming that file it reads
  // the zone once; a zone changed while the tool runs shows at its next start.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);

  // Before the application exists: every thread it starts must inherit the block.
  const int stopSignals = platform::blockStopSignals();
  // The application takes Qt's own options out of argv; what is left is not ours either.
  ui::Application application(argc, argv);
  // The settings file is made ready before anything reads it.
  if (const auto& problem = settings::activeSettingsProblem())
    std::fprintf(stderr, "capctl-commtest: %s\n", problem->c_str());
  for (const std::string& line : ui::unknownArgumentComplaints(std::vector<std::string>(argv + 1, argv + argc)))
    std::fprintf(stderr, "%s\n", line.c_str());

  int result = 0;
  {
    QPointer<TFrmMain> shown;
    bool stopped = false;
    // As 退出程序: the window closes, which ends the loop. Every loop ends with it, so a
    // signal also ends a box or a dialog that is open, the start-up box included.
    ui::StopSignalWatch stop(stopSignals, [&](int) {
      stopped = true;
      if (shown) shown->close();
      QCoreApplication::exit(0);
    });
    // FormCreate runs in here: a port that fails to open shows its box before the window.
    auto window = std::make_unique<TFrmMain>();
    shown = window.get();
    auto about = std::make_unique<TAboutBox>();
    AboutBox = about.get();
    if (!stopped) {
      window->show();
      result = application.exec();
    }
    AboutBox = nullptr;
  }
  // The window has closed the port and ended the watcher on its way out.
  return result;
}
