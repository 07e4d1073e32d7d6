// Reading the port settings from COMMSET.
#include "settings/comm_settings.h"

#include "settings/ini_file.h"

namespace settings {

platform::PortSettings readPortSettings() {
  const IniFile ini;
  platform::PortSettings port;
  port.port = ini.ReadString("COMMSET", "COMMPORT", "COM1");
  port.baud = ini.ReadInteger("COMMSET", "COMMBAUD", 9600);
  port.parity = platform::parityFromNumber(ini.ReadInteger("COMMSET", "COMMPARITY", 0) & 0xFF)
                    .value_or(platform::Parity::None);
  const int timeout = ini.ReadInteger("COMMSET", "TIMEOUT", 1000);
  port.timeoutMs = timeout > 0 && timeout <= 60000 ? timeout : 1000;
  const int byteTimeout = ini.ReadInteger("COMMSET", "BYTETIMEOUT", platform::DefaultByteTimeoutMs);
  port.byteTimeoutMs = byteTimeout > 0 && byteTimeout <= 60000 ? byteTimeout : platform::DefaultByteTimeoutMs;
  // A value the tool does not know reads as the default rather than failing the open.
  port.rs485 = platform::rs485ModeFromName(ini.ReadString("COMMSET", "RS485", "auto")).value_or(platform::Rs485Mode::Auto);
  return port;
}

}  // namespace settings
