// The network ports used last, in section NETPORTS of default.ini.
#include "settings/recent_ports.h"

#include <algorithm>

namespace settings {

namespace {

constexpr const char* kSection = "NETPORTS";

// Keys count from 1: index 0 is PORT1.
std::string keyOf(std::size_t index) { return "PORT" + std::to_string(index + 1); }

}  // namespace

std::vector<std::string> readRecentNetworkPorts() {
  const IniFile ini;
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < kRecentPortCount; ++i) {
    std::string port = ini.ReadString(kSection, keyOf(i), "");
    // Dropping blanks and repeats closes the gaps: "a", "", "a", "b", "" reads as a, b.
    if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<IniEntry> recentNetworkPortEntries(const std::string& port) {
  std::vector<std::string> ports = readRecentNetworkPorts();
  // Removing the port before inserting it keeps it from appearing twice; a new port on a full list
  // makes six, and the resize drops the last.
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
  ports.insert(ports.begin(), port);
  if (ports.size() > kRecentPortCount) ports.resize(kRecentPortCount);
  std::vector<IniEntry> entries;
  // A shorter list leaves the higher keys untouched; what they hold is already in the list, so
  // reading skips it as a repeat.
  for (std::size_t i = 0; i < ports.size(); ++i) entries.push_back({kSection, keyOf(i), ports[i]});
  return entries;
}

}  // namespace settings
