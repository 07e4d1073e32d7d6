// A window killed outright while polling the simulator, as a user whom the exclusive flag
// binds: the next start opens the port and polls, as if the first had closed it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "tests/faults/polling_child.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

std::size_t requestsIn(const fs::path& log) {
  std::ifstream in(log);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(" RX ") != std::string::npos) ++count;
  return count;
}

// The exclusive flag on the pty the link leads to, as root sees it (root opens past it).
bool exclusiveFlagSet(const fs::path& link) {
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  int exclusive = 0;
  const bool set = ::ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 0;
  ::close(fd);
  return set;
}

std::unique_ptr<testsupport::ChildProcess> asNobody(const std::string& program, std::vector<std::string> args,
                                                   const fs::path& folder) {
  std::vector<std::string> all{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<testsupport::ChildProcess>("/usr/bin/setpriv", all, folder);
}

TEST(StaleLock, AWindowKilledWhilePollingLeavesThePortToTheNextStart) {
  if (geteuid() != 0 || !getpwnam("nobody") || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "only root can run the pieces as nobody";
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const fs::path folder = temporary.path().toStdString();
  fs::permissions(folder, fs::perms::all);
  const fs::path link = folder / "controller", log = folder / "sim.log", ini = folder / "default.ini";
  std::ofstream(ini, std::ios::binary) << "[COMMSET]\r\nCOMMPORT=" << link.string() << "\r\n[Auto]\r\nblank=1\r\n";

  auto sim = asNobody(testsupport::binaryPath("capctl-sim"), {"--pty", link.string(), "--log", log.string()}, folder);
  ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(fs::symlink_status(link)) || !sim->running(); },
                                     std::chrono::seconds(30)))
      << sim->output();
  ASSERT_TRUE(sim->running()) << sim->output();

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const char* start : {"first start", "next start"}) {
    const std::size_t before = requestsIn(log);
    auto window = asNobody(self, {faulttest::kPollUntilKilled, ini.string()}, folder);
    // Two requests answered: the port is open, the lock taken and the flag set.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsIn(log) >= before + 2 || !window->running(); },
                                       std::chrono::seconds(30)))
        << start << ": the window does not poll\n" << window->output();
    ASSERT_TRUE(window->running()) << start << "\n" << window->output();
    window->signal(SIGKILL);
    const auto status = window->waitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    // The simulator looks at its line a few times a second: on a busy machine the next start
    // could come before it has seen the flag's owner gone.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !exclusiveFlagSet(link); }, std::chrono::seconds(30)))
        << start << ": the killed window's exclusive flag stays on the line";
  }
}

}  // namespace
