// A program run by a test as a child process, always ended with the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ExitStatus {
  bool exited = false;  // false: killed by a signal
  int code = -1;        // exit code, or the signal
};

// Starts the program with stdin from /dev/null and stdout and stderr in files of
// `outputDir`. The destructor ends it whatever the test asserted: SIGTERM, so that it can
// tidy up, and SIGKILL if it is still there after a few seconds.
//
//   ChildProcess sim(binaryPath("capctl-sim"), {"--frozen", "--pty", link}, dir);
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& outputDir);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // False once it has ended.
  bool running() { return started() && !waitExit(std::chrono::milliseconds(0)); }
  void signal(int sig);
  // Waits for the end; empty when the deadline passed first.
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::string standardOutput() const;
  std::string standardError() const;
  std::string output() const { return standardOutput() + standardError(); }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
  std::filesystem::path out_, err_;
};

}  // namespace testsupport
