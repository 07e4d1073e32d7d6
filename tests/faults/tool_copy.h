// The tool as an operator starts it: a copy of the program in a folder of the test's own, with
// its default.ini beside it, run as a child process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace faulttest {

class ToolCopy {
 public:
  // Copies capctl-commtest into `folder`; default.ini there holds `settings` as bytes.
  ToolCopy(const std::filesystem::path& folder, const std::string& settings);

  const std::filesystem::path& program() const { return program_; }
  std::filesystem::path settingsFile() const { return program_.parent_path() / "default.ini"; }
  // Starts it on a Qt platform, offscreen unless told; its output goes beside it.
  std::unique_ptr<testsupport::ChildProcess> start(const char* platform = "offscreen") const;

 private:
  std::filesystem::path program_;
};

// True once every stop signal is blocked in the process's main thread: from then on a stop
// signal can no longer kill it outright.
bool stopSignalsBlocked(pid_t pid);

}  // namespace faulttest
