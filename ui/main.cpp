// Program entry: the command line, the application, the main window, the about box, the message loop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_location.h"
#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"
#include "ui/command_line.h"
#include "ui/message_box.h"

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

  // The application takes Qt's own options out of argv; what is left is not ours either.
  ui::Application application(argc, argv);
  // The settings file is made ready before anything reads it.
  if (const auto& problem = settings::activeSettingsProblem())
    std::fprintf(stderr, "capctl-commtest: %s\n", problem->c_str());
  for (const std::string& line : ui::unknownArgumentComplaints(std::vector<std::string>(argv + 1, argv + argc)))
    std::fprintf(stderr, "%s\n", line.c_str());

  int result = 0;
  {
    // FormCreate runs in here: a port that fails to open shows its box before the window.
    auto window = std::make_unique<TFrmMain>();
    auto about = std::make_unique<TAboutBox>();
    AboutBox = about.get();
    window->show();
    result = application.exec();
    AboutBox = nullptr;
  }
  // The window has closed the port and ended the watcher on its way out.
  return result;
}
