// A port whose device went away while open (an adapter pulled, a line hung up): closed at once,
// said so in the pane, and reopened by its name and settings as soon as the device is back.
#pragma once

#include <string>

#include "link/UCommTrm.h"

namespace commlink {

// The pane while the port is lost: " 通讯口已断开！ " and the port name as stored.
std::string lostPortText(const std::string& portName);

// True when a port is open and its device has gone. A look at the device, no wait.
bool portDeviceGone();

// The device under the open port has gone: the port is closed and its watcher ended, as a
// reopen would, and the pane says so. CommLink keeps the name and settings to reopen it by.
// Nothing happens unless the open port's device has in fact gone, so a report that comes
// after the port was opened anew changes nothing.
void portGone(StatusPane& status);

// Whether a lost port is waited for.
bool portLost();

// One attempt to reopen the lost port by the name and settings it was opened with, as
// OpenCommPort does but without a box: true once it is open again, the pane then showing
// OpenCommPort's text. While it fails nothing is said. A name under /dev/serial/by-id
// finds the adapter again on whatever ttyUSB number it comes back.
bool reopenLostPort(StatusPane& status);

// The lost port is no longer waited for: another port was chosen, or the port opened anew.
void forgetLostPort();

// Attempts made since the port was lost (0 once it is forgotten), for tests.
int lostPortAttempts();

}  // namespace commlink
