// The machine's serial ports, found under /sys/class/tty and /dev/serial/by-id.
#include "platform/port_discovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/serial_device.h"

namespace platform {

namespace {

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The 8250 driver registers every ttyS it might have; the ones without a UART report type 0.
bool isPhantomUart(const std::filesystem::path& entry) {
  std::ifstream typeFile(entry / "type");
  int type = -1;
  if (!(typeFile >> type)) return false;
  return type == 0;
}

}  // namespace

void sortCaseInsensitive(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
          return lowerAscii(static_cast<unsigned char>(x)) < lowerAscii(static_cast<unsigned char>(y));
        });
    const bool greater = std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
          return lowerAscii(static_cast<unsigned char>(x)) < lowerAscii(static_cast<unsigned char>(y));
        });
    // Names equal but for case still come in one fixed order.
    return less || (!greater && a < b);
  });
}

std::vector<std::string> listSerialPorts(const std::string& sysClassTty) {
  std::vector<std::string> ports;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    const std::string name = entry.filename().string();
    // Virtual terminals, the console and ptys have no device behind them.
    if (!std::filesystem::exists(entry / "device", ec)) continue;
    if (name.rfind("ttyS", 0) == 0 && isPhantomUart(entry)) continue;
    ports.push_back("/dev/" + name);
  }
  sortCaseInsensitive(ports);
  return ports;
}

std::vector<DiscoveredPort> listStablePortNames(const std::string& byIdFolder, const std::string& storedFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(byIdFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    if (!it->is_symlink(linkError)) continue;
    // A link left behind by a device that has gone leads nowhere and would not open.
    if (!fs::exists(it->path(), linkError)) continue;
    names.push_back(it->path().filename().string());
  }
  sortCaseInsensitive(names);
  std::vector<DiscoveredPort> ports;
  for (const std::string& name : names) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(fs::path(byIdFolder) / name, linkError);
    DiscoveredPort port;
    port.shown = linkError ? name : name + " → " + target.filename().string();
    port.name = storedFolder + name;
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace platform
