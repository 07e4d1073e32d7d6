// The tool as a process: SIGTERM, SIGINT and SIGHUP end it as 退出程序 does, the port closed
// with its exclusive mode released and the watcher joined, also while its start-up box is up.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/faults/tool_copy.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

enum class Situation { PortOpen, StartUpBox };

struct StopCase {
  const char* name;
  int signal;
  Situation situation;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

bool exclusive(int fd) {
  int flag = 0;
  return ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
}

// The main thread waits in its event loop (poll or ppoll): the box is up.
bool waitingInALoop(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && (number == 7 || number == 271);
}

class StopSignalTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignalTest, EndsTheToolAsExitDoes) {
  const StopCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  testsupport::PtyPair line;
  // Our own descriptor of the port, opened before the tool sets exclusive mode on it.
  const int ours = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(ours, 0);
  const std::string port =
      c.situation == Situation::PortOpen ? line.slavePath() : folder.filePath(QStringLiteral("no-such-port")).toStdString();
  faulttest::ToolCopy tool(folder.path().toStdString(), "[COMMSET]\r\nCOMMPORT=" + port + "\r\n[Auto]\r\nblank=1\r\n");
  auto process = tool.start();
  ASSERT_TRUE(process->started());

  ASSERT_TRUE(testsupport::waitUntil([&] { return faulttest::stopSignalsBlocked(process->pid()) || !process->running(); },
                                     std::chrono::seconds(30)))
      << process->output();
  if (c.situation == Situation::PortOpen) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return exclusive(ours) || !process->running(); }, std::chrono::seconds(30)))
        << process->output();
    EXPECT_NE(flock(ours, LOCK_EX | LOCK_NB), 0) << "the tool holds the port's lock";
  } else {
    // Not asserted: a signal that comes before the box is read once its loop runs.
    (void)testsupport::waitUntil([&] { return waitingInALoop(process->pid()); }, std::chrono::seconds(10));
  }
  ASSERT_TRUE(process->running()) << process->output();

  process->signal(c.signal);
  const auto status = process->waitExit(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(status->exited) << "killed by signal " << status->code;
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(process->standardError().find("terminate"), std::string::npos) << process->standardError();
  // Released: another program may open the port now, a user's open is not refused.
  EXPECT_FALSE(exclusive(ours));
  EXPECT_EQ(flock(ours, LOCK_EX | LOCK_NB), 0);
  ::close(ours);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignalTest,
    ::testing::Values(StopCase{"SigtermWithThePortOpen", SIGTERM, Situation::PortOpen},
                      StopCase{"SigintWithThePortOpen", SIGINT, Situation::PortOpen},
                      StopCase{"SighupWithThePortOpen", SIGHUP, Situation::PortOpen},
                      StopCase{"SigtermDuringTheStartUpBox", SIGTERM, Situation::StartUpBox},
                      StopCase{"SigintDuringTheStartUpBox", SIGINT, Situation::StartUpBox},
                      StopCase{"SighupDuringTheStartUpBox", SIGHUP, Situation::StartUpBox}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
