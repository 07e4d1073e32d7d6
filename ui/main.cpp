// Program entry: the application, the main window, the about box, the message loop, and the
// stop signals.
#include <QCoreApplication>
#include <QPointer>

#include <memory>

#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"
#include "ui/message_box.h"
#include "ui/stop_signals.h"

int main(int argc, char** argv) {
  // Before the application exists: every thread it starts must inherit the block.
  ui::blockStopSignals();
  ui::Application application(argc, argv);
  int result = 0;
  {
    QPointer<TFrmMain> shown;
    bool stopped = false;
    // As 退出程序: the window closes, which ends the loop. Every loop ends with it, so a
    // signal also ends a box or a dialog that is open, the start-up box included.
    ui::StopSignalWatch stop([&](int) {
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
