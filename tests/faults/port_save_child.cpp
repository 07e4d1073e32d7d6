// The port dialog saving until killed, for the crash test.
#include "tests/faults/port_save_child.h"

#include <cstdio>
#include <cstdlib>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "ui/controls.h"
#include "ui/uFrmSet.h"

namespace faulttest {

// Fills in the real port dialog and calls its OK handler, once per call or in an endless loop over
// two alternating value sets.
void savePortSettings(const PortValues& values) {
  auto* dialog = new TFrmSet;
  dialog->CommPort->setEntryText(QString::fromUtf8(values.port));
  dialog->CommBaud->setEntryText(QString::fromUtf8(values.baud));
  dialog->CommParity->setCurrentIndex(values.parity);
  dialog->RzBitBtn2Click();
  delete dialog;
}

void keepSavingPortSettings(const std::string& settingsFile) {
  settings::setSettingsPathForTesting(settingsFile);
  // Flushed at once, since stdout into a pipe is buffered and the parent waits for this line
  // before it kills.
  std::puts("saving");
  std::fflush(stdout);
  for (int round = 0;; ++round) {
    try {
      savePortSettings(kPortValues[round % 2]);
    } catch (...) {
      std::_Exit(3);
    }
  }
}

}  // namespace faulttest
