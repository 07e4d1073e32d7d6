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
#include "platform/file_save.h"

namespace cli {

namespace {

// Carries parameter sets between the bus, files and the terminal. The bus is wrapped as the
// function the protocol layer calls, so planning and writing a set need no knowledge of the serial
// line. Applying a set plans against the controller, carries out the writes, then turns each
// change into a line and the whole into an exit status. Saving wraps a set with the tool version,
// time and port settings, and comparing prints two sets side by side. Values are shown by the same
// keys in comparisons and apply lines.
std::string shown(const protocol::ParameterSet& set, const std::string& key) {
  const protocol::ParameterValue* v = set.find(key);
  if (!v) return "-";
  return protocol::valueKey(*protocol::parameterDefinition(key), v->value);
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A text that fills or overruns the column still gets one space, so that it never touches the
// next: a 16-character key in a width of 16 comes out 17 long.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

protocol::Transact transactOver(SerialBus& bus) {
  // The bus is held by reference, so the returned function must not outlive it.
  return [&bus](std::uint8_t address, const std::string& commandText) {
    Transaction t = bus.transact(address, commandText);
    return protocol::Exchange{std::move(t.reply), t.problem, exitStatusFor(t.failure)};
  };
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
  // Set before the save, so the caller has the path on failure too.
  savedPath = saveTo;
  // With the error_code overload a path that does not exist is no exception but simply no folder,
  // and saveTo is then taken as the file to create.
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
  // Walks the definitions rather than the sets, so both columns keep one order and a parameter
  // that a set lacks still gets its line, with a dash.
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
  using Result = protocol::ParameterChange::Result;
  const protocol::Transact transact = transactOver(bus);
  // One object goes through both steps: planApply fills it with the changes, carryOutApply records
  // each result in it, and the lines below come from what it holds afterwards.
  protocol::AddressApply apply = protocol::planApply(transact, address, wanted);
  protocol::carryOutApply(transact, apply, wanted, writes);

  ApplyOutcome outcome;
  if (!apply.problem.empty()) {
    outcome.lines.push_back("  not applied: reading the parameters failed: " + apply.problem);
    outcome.exitStatus = apply.code;
    return outcome;
  }
  if (apply.changes.empty()) outcome.lines.push_back("  nothing to change: the controller holds the file's parameters");
  for (const protocol::ParameterChange& c : apply.changes) {
    const protocol::ParameterDefinition& d = *protocol::parameterDefinition(c.key);
    std::string line = "  " + padded(c.key, 16) + padded(protocol::valueKey(d, c.from) + " -> " + protocol::valueKey(d, c.to), 24);
    switch (c.result) {
      case Result::Done: line += "written, read back"; break;
      case Result::WriteFailed: line += "FAILED: " + c.problem; break;
      case Result::ReadBackDiffers: line += "FAILED: written, but reads back " + protocol::valueKey(d, c.readBack); break;
      // Kept apart from the failures above: the write itself went through, and c.problem says why
      // its check did not.
      case Result::NotReadBack: line += "written, not read back: " + c.problem; break;
      case Result::Pending: line += "not written"; break;
    }
    outcome.lines.push_back(line);
  }
  // A code recorded during the apply wins, as it is already an exit status by way of transactOver.
  // If changes are left undone without one, the status is that of an echo mismatch.
  if (!apply.allDone()) outcome.exitStatus = apply.code != 0 ? apply.code : exitStatusFor(Failure::EchoMismatch);
  return outcome;
}

}  // namespace cli
