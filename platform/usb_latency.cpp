// Reading a USB serial adapter's latency timer from sysfs.
#include "platform/usb_latency.h"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace platform {

std::optional<UsbLatency> usbLatencyTimer(const std::string& devicePath, const std::string& sysfsRoot) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A stable name is a link to ../../ttyUSB0; a path that leads nowhere keeps its own name.
  fs::path resolved = fs::canonical(devicePath, ec);
  if (ec) resolved = devicePath;
  const std::string tty = resolved.filename().string();
  if (tty.rfind("ttyUSB", 0) != 0 || tty.size() == 6) return std::nullopt;
  std::ifstream file(fs::path(sysfsRoot) / "bus/usb-serial/devices" / tty / "latency_timer");
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  int ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || ms < 0 || (end != text.data() + text.size() && *end != ' ')) return std::nullopt;
  return UsbLatency{tty, ms};
}

}  // namespace platform
