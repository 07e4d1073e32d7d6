// capctl-read's parameter files: a set read and saved, compared, and applied with read-back.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cli/bus.h"
#include "cli/options.h"
#include "cli/port.h"
#include "protocol/parameter_set.h"

namespace cli {

// The set an address holds now, by the parameter page's reads; `failed` says why not.
struct SetRead {
  std::vector<Bytes> replies;  // of the params reading
  std::optional<protocol::ParameterSet> set;
  Transaction failed;
};
SetRead readParameterSet(SerialBus& bus, std::uint8_t address);

// The file for a set read from `address` now over `port`.
protocol::ParameterFile parameterFileFor(const protocol::ParameterSet& set, const PortChoice& port, int address);

// params --save: the target is the file named, or, for a folder, the address's
// "<address>-<YYYYMMDD-HHMMSS>.capctl.json" in it. Empty when saved; otherwise the message.
std::string saveParameterFile(const protocol::ParameterFile& file, const std::string& saveTo, std::string& savedPath);

// Side by side, a line per parameter, differences marked with '*'; the count of differences.
int printComparison(std::ostream& out, const std::string& leftTitle, const protocol::ParameterSet& left,
                    const std::string& rightTitle, const protocol::ParameterSet& right);

// What apply did at one address: every changed parameter written, its echo confirmed, read
// back and compared; a write that failed is named and the others are still done.
struct ApplyOutcome {
  int exitStatus = 0;  // of the first failure
  std::vector<std::string> lines;
};
ApplyOutcome applyParameterSet(SerialBus& bus, std::uint8_t address, const protocol::ParameterSet& wanted,
                               const std::vector<protocol::PlannedWrite>& writes);

}  // namespace cli
