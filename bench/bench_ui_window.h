// What the window benchmarks share: the process's CPU clock, the boxes counted instead of shown,
// the replies the face has shown, and a settings file of their own that points at the port.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "ui/message_box.h"

namespace benchui {

inline double cpuMillis() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Boxes are counted, not shown: a modal box would stop the cycles.
class CountingBoxes : public ui::MessageBoxPresenter {
 public:
  void present(QWidget*, const QString& title, const QString& text) override {
    if (count++ == 0) first = (title + ": " + text).toStdString();
  }
  int count = 0;
  std::string first;
};

// Counts the replies shown: Commstat turns green as each is processed.
class ShownReplies : public QObject {
 public:
  explicit ShownReplies(QWidget* commstat) : commstat_(commstat) { commstat->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == commstat_ && event->type() == QEvent::EnabledChange && commstat_->isEnabled()) ++count;
    return false;
  }
  long count = 0;

 private:
  QWidget* commstat_;
};

inline void settle(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A settings file in a new temporary folder that opens `port` at `baud`, 8N1, and polls once a
// second; the process's settings point at it. The folder, or empty when none could be made.
inline std::string useSettingsForPort(const char* tag, const std::string& port, int baud) {
  std::string folder = std::string("/tmp/capctl-") + tag + ".XXXXXX";
  if (!mkdtemp(folder.data())) return {};
  const std::string ini = folder + "/default.ini";
  settings::setSettingsPathForTesting(ini);
  settings::IniFile settingsFile(ini);
  settingsFile.WriteString("COMMSET", "COMMPORT", port);
  settingsFile.WriteString("COMMSET", "COMMBAUD", std::to_string(baud));
  settingsFile.WriteString("COMMSET", "COMMPARITY", "0");
  settingsFile.WriteString("Auto", "blank", "1");
  return folder;
}

// Points the settings back at their own place and removes the folder useSettingsForPort made.
inline void dropSettings(const std::string& folder) {
  settings::setSettingsPathForTesting("");
  std::remove((folder + "/default.ini").c_str());
  rmdir(folder.c_str());
}

}  // namespace benchui
