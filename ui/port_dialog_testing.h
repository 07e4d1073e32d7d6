// Test-only hook of the port dialog: where it looks for the machine's serial ports. Only tests
// include this header.
#pragma once

#include <string>

namespace ui {

// The dialog lists root/sys/class/tty and root/dev/serial/by-id; an empty root restores "/".
void setPortDiscoveryRootForTesting(const std::string& root);

}  // namespace ui
