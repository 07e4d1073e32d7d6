// The main window polling until killed, for the stale-lock test.
#include "tests/faults/polling_child.h"

#include <QApplication>

#include <cstdlib>

#include "settings/settings_testing.h"
#include "ui/Ufrmmain.h"

namespace faulttest {

void pollUntilKilled(const std::string& settingsFile) {
  settings::setSettingsPathForTesting(settingsFile);
  auto* window = new TFrmMain;
  window->show();
  window->BitBtn1->click();
  QApplication::exec();
  std::_Exit(3);
}

}  // namespace faulttest
