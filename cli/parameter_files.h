// capctl-read's parameter files: a set read and saved, compared, and applied with read-back.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/bus.h"
#include "cli/port.h"
#include "protocol/parameter_apply.h"

namespace cli {

// The bus as the parameter sets' transport; a failure's code is its exit status.
protocol::Transact transactOver(SerialBus& bus);

// The file for a set read from `address` now over `port`.
protocol::ParameterFile parameterFileFor(const protocol::ParameterSet& set, const PortChoice& port, int address);

// params --save: the target is the file named, or, for a folder, the address's
// "<address>-<YYYYMMDD-HHMMSS>.capctl.json" in it. Empty when saved; otherwise the message.
std::string saveParameterFile(const protocol::ParameterFile& file, const std::string& saveTo, std::string& savedPath);

// Side by side, a line per parameter, differences marked with '*'; the count of differences.
int printComparison(std::ostream& out, const std::string& leftTitle, const protocol::ParameterSet& left,
                    const std::string& rightTitle, const protocol::ParameterSet& right);

// What apply did at one address, a line per change; and its exit status.
struct ApplyOutcome {
  int exitStatus = 0;
  std::vector<std::string> lines;
};
ApplyOutcome applyParameterSet(SerialBus& bus, std::uint8_t address, const protocol::ParameterSet& wanted,
                               const std::vector<protocol::PlannedWrite>& writes);

}  // namespace cli
