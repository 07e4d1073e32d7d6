// The child process of a test: spawned with its output in files, ended with the test.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// Spawns a program with its streams redirected, then tracks its end through one cached status. The
// destructor, running() and waitExit() all reap through the same waitpid call, except after a
// SIGKILL. Output is read back from the files on request, so it can be inspected while the child
// still runs.
extern char** environ;

namespace testsupport {

namespace {

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Neither exited nor signalled gives code -1.
ExitStatus decode(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& outputDir) {
  // Numbers the output files across all children of this test process, so two in one folder do not
  // overwrite each other.
  static int serial = 0;
  ++serial;
  out_ = outputDir / ("stdout." + std::to_string(serial));
  err_ = outputDir / ("stderr." + std::to_string(serial));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, which must stay alive and unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    pid_ = pid;
    // Stays -1 where the kernel refuses a pidfd; waitExit then sleeps in short steps instead.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(pid_, SIGTERM);
    // SIGKILL cannot be caught, so the wait after it needs no deadline.
    if (!waitExit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::signal(int sig) {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<ExitStatus> ChildProcess::waitExit(std::chrono::milliseconds deadline) {
  // A child can be reaped only once; later calls must answer from the stored status.
  if (status_ || pid_ <= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a deadline of 0 still makes one probe, as running() needs.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return status_ = decode(status);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The pidfd turns readable when the process ends.
    if (pidfd_ >= 0) {
      pollfd ended{pidfd_, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

std::string ChildProcess::standardOutput() const { return slurp(out_); }
std::string ChildProcess::standardError() const { return slurp(err_); }

}  // namespace testsupport
