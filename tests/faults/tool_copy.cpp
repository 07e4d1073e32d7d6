// A copy of the tool with a settings file of its own, and what /proc tells of it.
#include "tests/faults/tool_copy.h"

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tests/support/fixtures.h"

namespace faulttest {

// Sets up a private copy of the tool beside its own settings file, starts it on a chosen Qt
// platform, and reads from /proc whether a process blocks the stop signals.
ToolCopy::ToolCopy(const std::filesystem::path& folder, const std::string& settings)
    : program_(folder / "capctl-commtest") {
  std::filesystem::copy_file(testsupport::binaryPath("capctl-commtest"), program_,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << settings;
}

std::unique_ptr<testsupport::ChildProcess> ToolCopy::start(const char* platform) const {
  // This changes the calling process's own environment, overwriting any earlier value, and stays
  // set after the call.
  setenv("QT_QPA_PLATFORM", platform, 1);
  return std::make_unique<testsupport::ChildProcess>(program_.string(), std::vector<std::string>{},
                                                     program_.parent_path());
}

bool stopSignalsBlocked(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n-1, so SIGHUP 1, SIGINT 2 and SIGTERM 15 give 0x4003; all three must be
    // blocked.
    const unsigned long long wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    return (mask & wanted) == wanted;
  }
  // Also reached when the process is gone and its status cannot be opened.
  return false;
}

}  // namespace faulttest
