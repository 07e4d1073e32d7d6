// The network ports used last, kept in default.ini beside COMMSET for the port dialog to offer.
#pragma once

#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace settings {

inline constexpr std::size_t kRecentPortCount = 5;

// Section NETPORTS, keys PORT1 (the latest) to PORT5; empty keys are skipped.
std::vector<std::string> readRecentNetworkPorts();

// The writes that put `port` first, each port once and the oldest beyond the count dropped;
// for the caller to write together with COMMSET.
std::vector<IniEntry> recentNetworkPortEntries(const std::string& port);

}  // namespace settings
