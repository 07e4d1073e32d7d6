// Program entry: the application, the main window, the about box, the message loop.
#include <memory>

#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"
#include "ui/message_box.h"

int main(int argc, char** argv) {
  ui::Application application(argc, argv);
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
