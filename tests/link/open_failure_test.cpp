// Why a port will not open, as OpenCommPort tells it: "串口打开失败！" and a second line with
// the cause, for a missing node, a node this user may not open, a node another opener holds,
// and a regular file.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "platform/serial_device.h"
#include "tests/support/as_nobody.h"
#include "tests/support/pty_pair.h"

namespace fs = std::filesystem;
using namespace commlink;

namespace {

class Recorder : public StatusPane, public platform::MessageSink {
 public:
  void setCommStateText(const std::string& text) override { status = text; }
  void showMessage(const std::string& text) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
  std::string status;
};

struct Scene {
  fs::path dir;
  testsupport::PtyPair pty;
  std::shared_ptr<platform::SerialDevice> held;

  Scene() {
    std::string pattern = (fs::temp_directory_path() / "capctl-open-failure-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~Scene() {
    held.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The one box and the pane after OpenCommPort on the port, as this process or as nobody.
struct Outcome {
  std::vector<std::string> boxes;
  std::string status;
};

Outcome openAsWeAre(const std::string& port) {
  Recorder recorder;
  OpenCommPort({port, 9600, platform::Parity::None}, nullptr, recorder, recorder);
  const Outcome outcome{recorder.boxes, recorder.status};
  ResetLinkStateForTesting();
  return outcome;
}

// In a child that has become nobody (no groups), the box handed back through a pipe.
Outcome openAsNobody(const std::string& port) {
  const std::optional<std::string> all = testsupport::runAsNobody([&] {
    Recorder recorder;
    OpenCommPort({port, 9600, platform::Parity::None}, nullptr, recorder, recorder);
    // The child's own watcher, which ended at once without a port, joined before it goes.
    ResetLinkStateForTesting();
    std::string out = recorder.status + '\0';
    for (const std::string& box : recorder.boxes) out += box + '\0';
    return out;
  });
  EXPECT_TRUE(all.has_value()) << "the child could not become nobody";
  Outcome outcome;
  if (!all) return outcome;
  std::size_t start = 0;
  for (std::size_t end; (end = all->find('\0', start)) != std::string::npos; start = end + 1) {
    if (start == 0)
      outcome.status = all->substr(0, end);
    else
      outcome.boxes.push_back(all->substr(start, end - start));
  }
  return outcome;
}

std::string groupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

gid_t dialoutGroup() {
  const group* dialout = getgrnam("dialout");
  return dialout ? dialout->gr_gid : 20;
}

std::string ownProgram() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct FailureRow {
  const char* name;
  bool asNobody;
  // Prepares the scene; returns the port name to open.
  std::string (*prepare)(Scene&);
  // The second line for the port, or its start when the rest depends on the machine.
  std::string (*secondLine)(const std::string& port);
  bool wholeLine;
};
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class OpenFailure : public ::testing::TestWithParam<FailureRow> {
 protected:
  void SetUp() override { ResetLinkStateForTesting(); }
  void TearDown() override { ResetLinkStateForTesting(); }
};

TEST_P(OpenFailure, BoxSaysWhyOnItsSecondLine) {
  const FailureRow& row = GetParam();
  if (row.asNobody && (geteuid() != 0 || !getpwnam("nobody"))) GTEST_SKIP() << "only root can become nobody";
  Scene scene;
  const std::string port = row.prepare(scene);
  const Outcome outcome = row.asNobody ? openAsNobody(port) : openAsWeAre(port);
  ASSERT_EQ(outcome.boxes.size(), 1u);
  const std::string& box = outcome.boxes[0];
  const std::string expected = "串口打开失败！\n" + row.secondLine(port);
  if (row.wholeLine)
    EXPECT_EQ(box, expected);
  else
    EXPECT_EQ(box.rfind(expected, 0), 0u) << box;
  EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 1) << box;
  EXPECT_EQ(outcome.status, " 通讯口尚未打开！ ");
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, OpenFailure,
    ::testing::Values(
        // The rest of the line lists the machine's serial devices.
        FailureRow{"MissingNode", false, [](Scene& s) { return (s.dir / "ttyUSB7").string(); },
                   [](const std::string& port) { return "设备不存在：" + port + "；"; }, false},
        FailureRow{"NoPermission", true,
                   [](Scene& s) {
                     EXPECT_EQ(chown(s.pty.slavePath().c_str(), 0, dialoutGroup()), 0);
                     EXPECT_EQ(chmod(s.pty.slavePath().c_str(), 0660), 0);
                     return s.pty.slavePath();
                   },
                   [](const std::string& port) {
                     const std::string group = groupName(dialoutGroup());
                     return "没有权限：" + port + " 属于 " + group + " 组，请执行 sudo usermod -aG " + group +
                            " $USER，然后重新登录";
                   },
                   true},
        FailureRow{"HeldByAnotherOpener", false,
                   [](Scene& s) {
                     s.held = platform::SerialDevice::open(s.pty.slavePath(), 9600, platform::Parity::None);
                     EXPECT_TRUE(s.held);
                     return s.pty.slavePath();
                   },
                   [](const std::string& port) {
                     return "串口被占用：" + port + " 已被其他程序打开（" + ownProgram() + "，进程号 " +
                            std::to_string(getpid()) + "）";
                   },
                   true},
        FailureRow{"RegularFile", false,
                   [](Scene& s) {
                     std::ofstream(s.dir / "notes.txt") << "not a port\n";
                     return (s.dir / "notes.txt").string();
                   },
                   [](const std::string& port) { return "不是串口设备：" + port + " 是普通文件"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// RS485=kernel on a driver without RS-485 mode (a pty): the port would open, the setting
// cannot, and the box says which; auto on the same port opens it as if RS-485 were off.
TEST(Rs485Open, KernelModeRefusedSaysSoAndAutoOpens) {
  testsupport::PtyPair pty;
  Recorder recorder;
  platform::PortSettings port{pty.slavePath(), 9600, platform::Parity::None};
  port.rs485 = platform::Rs485Mode::Kernel;
  OpenCommPort(port, nullptr, recorder, recorder);
  EXPECT_FALSE(CommHandle);
  EXPECT_EQ(recorder.boxes, std::vector<std::string>{"串口打开失败！\n串口不支持 RS-485 内核模式：" + pty.slavePath() +
                                                     " 的驱动拒绝了 TIOCSRS485（Inappropriate ioctl for device）；"
                                                     "请改用 RS485=rts（由本程序切换 RTS）或 off（适配器自动切换方向）"});
  EXPECT_EQ(recorder.status, " 通讯口尚未打开！ ");

  recorder.boxes.clear();
  port.rs485 = platform::Rs485Mode::Auto;
  OpenCommPort(port, nullptr, recorder, recorder);
  EXPECT_TRUE(CommHandle);
  EXPECT_TRUE(recorder.boxes.empty());
  EXPECT_EQ(recorder.status.rfind("串口打开,", 0), 0u) << recorder.status;
  ResetLinkStateForTesting();
}

}  // namespace
