// A program run by a test as a child process, always ended with the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts the program with stdin from /dev/null and stdout and stderr into `outputFile`. The
// destructor ends it whatever the test asserted: SIGTERM, so that it can tidy up, and
// SIGKILL if it is still there after a few seconds.
//
//   ChildProcess sim(binaryPath("capctl-sim"), {"--frozen", "--pty", link}, dir + "/sim.out");
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // False once it has ended (and been reaped).
  bool running();
  // What it has written so far.
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  std::string outputFile_;
};

}  // namespace testsupport
