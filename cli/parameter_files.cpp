// Parameter sets over the bus: the parameter page's reads, the write family's commands, and
// the files beside them.
#include "cli/parameter_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "cli/output.h"
#include "cli/port.h"
#include "cli/readings.h"
#include "platform/file_save.h"

namespace cli {

namespace {

std::string shown(const protocol::ParameterSet& set, const std::string& key) {
  const protocol::ParameterValue* v = set.find(key);
  if (!v) return "-";
  return protocol::valueKey(*protocol::parameterDefinition(key), v->value);
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

SetRead readParameterSet(SerialBus& bus, std::uint8_t address) {
  SetRead read;
  const ReadingChoice params{ReadingKind::Params, {}};
  for (const std::string& command : readingCommands(params)) {
    Transaction t = bus.transact(address, command);
    if (t.failure != Failure::None) {
      read.failed = std::move(t);
      return read;
    }
    read.replies.push_back(std::move(t.reply));
  }
  read.set = parameterSetOf(read.replies);
  if (!read.set) {
    read.failed.failure = Failure::ShortReply;
    read.failed.problem = "a parameter reply is short";
  }
  return read;
}

protocol::ParameterFile parameterFileFor(const protocol::ParameterSet& set, const PortChoice& port, int address) {
  protocol::ParameterFile file;
  file.toolVersion = std::string("capctl-read ") + CAPCTL_VERSION;
  file.time = isoTimestamp(std::chrono::system_clock::now());
  file.port = port.port;
  file.baud = static_cast<int>(port.baud);
  file.parity = platform::parityName(port.parity).optionName;
  file.address = address;
  file.set = set;
  return file;
}

std::string saveParameterFile(const protocol::ParameterFile& file, const std::string& saveTo, std::string& savedPath) {
  std::error_code ec;
  savedPath = saveTo;
  if (std::filesystem::is_directory(saveTo, ec)) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    savedPath = (std::filesystem::path(saveTo) / protocol::parameterFileName(file.address, seconds.count())).string();
  }
  const std::string why = platform::saveFileWhole(savedPath, protocol::encodeParameterFile(file));
  return why.empty() ? why : "参数文件保存失败：" + savedPath + "（" + why + "）";
}

int printComparison(std::ostream& out, const std::string& leftTitle, const protocol::ParameterSet& left,
                    const std::string& rightTitle, const protocol::ParameterSet& right) {
  const std::vector<std::string> differing = protocol::differingKeys(left, right);
  out << "  " << padded("parameter", 16) << padded(leftTitle, 24) << rightTitle << "\n";
  for (const protocol::ParameterDefinition& d : protocol::parameterDefinitions()) {
    const bool differs = contains(differing, d.key);
    out << (differs ? "* " : "  ") << padded(d.key, 16) << padded(shown(left, d.key), 24) << shown(right, d.key)
        << "\n";
  }
  out << "  " << differing.size() << (differing.size() == 1 ? " difference" : " differences") << "\n";
  return static_cast<int>(differing.size());
}

ApplyOutcome applyParameterSet(SerialBus& bus, std::uint8_t address, const protocol::ParameterSet& wanted,
                               const std::vector<protocol::PlannedWrite>& writes) {
  ApplyOutcome outcome;
  auto fail = [&](Failure failure) {
    if (outcome.exitStatus == 0) outcome.exitStatus = exitStatusFor(failure);
  };
  const SetRead before = readParameterSet(bus, address);
  if (!before.set) {
    outcome.lines.push_back("  not applied: reading the parameters failed: " + before.failed.problem);
    fail(before.failed.failure);
    return outcome;
  }
  const std::vector<std::string> changed = protocol::differingKeys(*before.set, wanted);
  if (changed.empty()) {
    outcome.lines.push_back("  nothing to change: the controller holds the file's parameters");
    return outcome;
  }

  std::vector<std::string> written;
  for (const protocol::PlannedWrite& write : writes) {
    if (std::none_of(write.keys.begin(), write.keys.end(), [&](const std::string& k) { return contains(changed, k); }))
      continue;
    const Transaction t = bus.transact(address, write.commandText);
    for (const std::string& key : write.keys) {
      if (!contains(changed, key)) continue;
      const std::string change = padded(key, 16) + padded(shown(*before.set, key) + " -> " + shown(wanted, key), 24);
      if (t.failure != Failure::None) {
        outcome.lines.push_back("  " + change + "FAILED: " + t.problem);
      } else {
        written.push_back(key);
      }
    }
    if (t.failure != Failure::None) fail(t.failure);
  }
  if (written.empty()) return outcome;

  const SetRead after = readParameterSet(bus, address);
  for (const std::string& key : written) {
    const std::string change = padded(key, 16) + padded(shown(*before.set, key) + " -> " + shown(wanted, key), 24);
    if (!after.set) {
      outcome.lines.push_back("  " + change + "written, not read back: " + after.failed.problem);
    } else if (after.set->find(key)->value != wanted.find(key)->value) {
      outcome.lines.push_back("  " + change + "written, but reads back " + shown(*after.set, key));
    } else {
      outcome.lines.push_back("  " + change + "written, read back");
    }
  }
  if (!after.set) fail(after.failed.failure);
  else if (!protocol::differingKeys(*after.set, wanted).empty() && outcome.exitStatus == 0)
    outcome.exitStatus = exitStatusFor(Failure::EchoMismatch);
  return outcome;
}

}  // namespace cli
