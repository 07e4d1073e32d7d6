// The child of the port-save crash test: saves the port dialog's settings over and over until
// it is killed.
#pragma once

#include <string>

namespace faulttest {

inline constexpr const char* kKeepSavingPortSettings = "--keep-saving-port-settings";

// The port dialog opened on `settingsFile`, its entries set to one of two sets of values, OK;
// then the other set; for ever. Prints "saving" once the first save begins.
[[noreturn]] void keepSavingPortSettings(const std::string& settingsFile);

// The two sets: port, baud rate text, parity item.
struct PortValues {
  const char* port;
  const char* baud;
  int parity;
};
inline constexpr PortValues kPortValues[2] = {{"/dev/ttyUSB0", "19200", 2}, {"COM12", "1200", 1}};

// Sets the dialog's entries as the operator would and presses OK.
void savePortSettings(const PortValues& values);

}  // namespace faulttest
