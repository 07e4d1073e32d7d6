// The port-open diagnosis on real nodes: missing, a dangling link, no permission, held,
// not a terminal, free.
#include "platform/port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/serial_device.h"
#include "tests/support/as_nobody.h"
#include "tests/support/pty_pair.h"

namespace {

namespace fs = std::filesystem;
using platform::PortDiagnosis;
using Cause = PortDiagnosis::Cause;

// What a row needs around its port: a scratch directory with a fake /sys/class/tty that
// lists two adapters, a pty, and whatever the row holds open.
struct Scene {
  fs::path dir;
  fs::path sysClassTty;
  testsupport::PtyPair pty;
  // Keeps the port open and locked for as long as the scene lives, so the diagnosis meets a live
  // holder.
  std::shared_ptr<platform::SerialDevice> held;

  Scene() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "capctl-diagnosis-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    sysClassTty = dir / "sys-class-tty";
    // The adapters are created in descending order while the expected list is ascending. tty0 gets
    // no "device" entry below, which is how it is told apart from real ports and left out of the
    // list.
    for (const char* name : {"ttyUSB1", "ttyUSB0", "tty0"}) fs::create_directories(sysClassTty / name);
    for (const char* name : {"ttyUSB1", "ttyUSB0"}) fs::create_directories(sysClassTty / name / "device");
  }
  ~Scene() {
    held.reset();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Root passes both permission bits and a terminal's exclusive flag, so rows that depend on either
// being enforced must diagnose as nobody.
enum class RunAs { Self, Nobody };

// Opens the port as the tool does, exclusively, and keeps it.
std::shared_ptr<platform::SerialDevice> holdExclusively(const std::string& path) {
  return platform::SerialDevice::open(path, 9600, platform::Parity::None);
}

// The kernel cuts the name in comm to 15 characters, so the expected holder name is read from
// there rather than taken from the binary's file name.
std::string ownProgram() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// One row of the table. The expected text is a function because it contains paths, a process id
// and group names known only at run time.
struct DiagnosisCase {
  const char* name;
  RunAs runAs;
  // Prepares the scene and returns the port name to diagnose.
  std::function<std::string(Scene&)> prepare;
  Cause cause;
  // The expected text for the prepared scene and port.
  std::function<std::string(const Scene&, const std::string&)> text;
};

// No row expects Other, so an outcome that never came back from the child fails the comparison.
struct Outcome {
  Cause cause = Cause::Other;
  std::string text;
};

// Diagnoses in a child that has become nobody, and hands the outcome back through a pipe.
Outcome diagnoseAsNobody(const std::string& port, const std::string& sysClassTty) {
  // The child can return only a string, so the cause travels as a number on the first line and the
  // text follows it.
  const std::optional<std::string> all = testsupport::runAsNobody([&] {
    const PortDiagnosis d = platform::diagnosePortOpen(port, sysClassTty);
    return std::to_string(static_cast<int>(d.cause)) + "\n" + d.text;
  });
  EXPECT_TRUE(all.has_value()) << "the child could not become nobody";
  Outcome outcome;
  // Only the first newline separates the two parts; later ones would stay in the text.
  const std::size_t newline = all ? all->find('\n') : std::string::npos;
  if (newline == std::string::npos) return outcome;
  outcome.cause = static_cast<Cause>(std::stoi(all->substr(0, newline)));
  outcome.text = all->substr(newline + 1);
  return outcome;
}

// Gives the pty slave to a group that may read and write it, as udev does a serial adapter.
std::string groupOwnedPty(Scene& s, gid_t gid, mode_t mode) {
  // Giving the node to root needs root, which holds for the rows using this helper because they
  // are skipped otherwise.
  EXPECT_EQ(chown(s.pty.slavePath().c_str(), 0, gid), 0);
  EXPECT_EQ(chmod(s.pty.slavePath().c_str(), mode), 0);
  return s.pty.slavePath();
}

gid_t dialoutGroup() {
  const group* dialout = getgrnam("dialout");
  // Systems without a dialout group fall back to gid 20; the expected texts then use that group's
  // name, or the number if it has none.
  return dialout ? dialout->gr_gid : 20;
}

class PortDiagnosisTest : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(PortDiagnosisTest, NamesTheCause) {
  const DiagnosisCase& row = GetParam();
  // Decided before the scene is built, so a skipped row touches no node.
  if (row.runAs == RunAs::Nobody && (geteuid() != 0 || !getpwnam("nobody")))
    GTEST_SKIP() << "only root can become nobody";
  Scene scene;
  // Preparation runs in the test process with its full rights, even when the diagnosis is then
  // made as nobody.
  const std::string port = row.prepare(scene);

  Outcome outcome;
  if (row.runAs == RunAs::Nobody) {
    outcome = diagnoseAsNobody(port, scene.sysClassTty);
  } else {
    const PortDiagnosis d = platform::diagnosePortOpen(port, scene.sysClassTty);
    outcome = {d.cause, d.text};
  }
  // Compared as integers so that a failure prints readable numbers for the scoped enum.
  EXPECT_EQ(static_cast<int>(outcome.cause), static_cast<int>(row.cause));
  EXPECT_EQ(outcome.text, row.text(scene, port));
}

// The suffix expected on missing-device messages, matching the scene's fake listing: both adapters
// in order, without tty0.
const std::string kPorts = "；现有串口：/dev/ttyUSB0、/dev/ttyUSB1";

// Rows cover each cause with a real node or path. In the COM row the device number is one less
// than the COM number, so COM200 stands for /dev/ttyS199, and the message shows both.
INSTANTIATE_TEST_SUITE_P(
    Nodes, PortDiagnosisTest,
    ::testing::Values(
        DiagnosisCase{"MissingNodeListsThePortsThereAre", RunAs::Self,
                      [](Scene& s) { return (s.dir / "ttyUSB7").string(); }, Cause::NoSuchDevice,
                      [](const Scene&, const std::string& port) { return "设备不存在：" + port + kPorts; }},
        DiagnosisCase{"DanglingLinkSaysWhereItPointed", RunAs::Self,
                      [](Scene& s) {
                        // The link target is relative, so it resolves against the link's own
                        // folder; the message must show the full path, the scene's folder plus
                        // "gone".
                        fs::create_symlink("gone", s.dir / "by-id");
                        return (s.dir / "by-id").string();
                      },
                      Cause::NoSuchDevice,
                      [](const Scene& s, const std::string& port) {
                        return "设备不存在：" + port + " 指向的 " + (s.dir / "gone").string() + " 不存在" + kPorts;
                      }},
        DiagnosisCase{"ComNameShowsTheDeviceItStandsFor", RunAs::Self, [](Scene&) { return std::string("COM200"); },
                      Cause::NoSuchDevice,
                      [](const Scene&, const std::string&) { return "设备不存在：COM200（/dev/ttyS199）" + kPorts; }},
        DiagnosisCase{"NoPermissionNamesTheNodesGroupAndTheAdvice", RunAs::Nobody,
                      [](Scene& s) { return groupOwnedPty(s, dialoutGroup(), 0660); }, Cause::PermissionDenied,
                      [](const Scene&, const std::string& port) {
                        const std::string group = getgrgid(dialoutGroup()) ? getgrgid(dialoutGroup())->gr_name : "20";
                        // With mode 0660 the group may read and write, so joining it is advice
                        // that works.
                        return "没有权限：" + port + " 属于 " + group + " 组，请执行 sudo usermod -aG " + group +
                               " $USER，然后重新登录";
                      }},
        DiagnosisCase{"NoPermissionWhenOnlyTheOwnerMay", RunAs::Nobody,
                      [](Scene& s) { return groupOwnedPty(s, dialoutGroup(), 0600); }, Cause::PermissionDenied,
                      [](const Scene&, const std::string& port) {
                        const std::string group = getgrgid(dialoutGroup()) ? getgrgid(dialoutGroup())->gr_name : "20";
                        // With mode 0600 the group has no rights and joining it would not help, so
                        // the message shows the mode instead of the usermod advice.
                        return "没有权限：" + port + " 属于 " + group + " 组，但只有属主 root 可以读写（权限 rw-------）";
                      }},
        DiagnosisCase{"PtyHeldExclusivelyNamesTheHolder", RunAs::Self,
                      [](Scene& s) {
                        // Stored in the scene rather than a local, because the port must still be
                        // held when the diagnosis runs after this function returns.
                        s.held = holdExclusively(s.pty.slavePath());
                        EXPECT_TRUE(s.held);
                        return s.pty.slavePath();
                      },
                      Cause::Busy,
                      [](const Scene&, const std::string& port) {
                        return "串口被占用：" + port + " 已被其他程序打开（" + ownProgram() + "，进程号 " +
                               std::to_string(getpid()) + "）";
                      }},
        // A user's open is refused by the exclusive flag; /proc/locks still names the holder.
        DiagnosisCase{"PtyHeldExclusivelyNamesTheHolderToAUser", RunAs::Nobody,
                      [](Scene& s) {
                        // Everyone may read and write the node, so permission bits cannot be the
                        // reason for the refusal.
                        EXPECT_EQ(chmod(s.pty.slavePath().c_str(), 0666), 0);
                        s.held = holdExclusively(s.pty.slavePath());
                        EXPECT_TRUE(s.held);
                        return s.pty.slavePath();
                      },
                      Cause::Busy,
                      [](const Scene&, const std::string& port) {
                        // This text is built in the test process, not in the child, so getpid()
                        // gives the holder's id.
                        return "串口被占用：" + port + " 已被其他程序打开（" + ownProgram() + "，进程号 " +
                               std::to_string(getpid()) + "）";
                      }},
        // The flag of a holder that has gone, on a line someone else keeps open (here the test,
        // as a simulator does): no holder is named. The user cannot see root's descriptors, so
        // the test is not named as what keeps the line open either.
        DiagnosisCase{"ExclusiveFlagLeftByAProgramThatEnded", RunAs::Nobody,
                      [](Scene& s) {
                        // Opens up the permission bits so that only the exclusive flag stands in
                        // the user's way.
                        EXPECT_EQ(chmod(s.pty.slavePath().c_str(), 0666), 0);
                        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
                        const int gone = ::open(s.pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                        // The flag belongs to the terminal, not to this descriptor, so it outlasts
                        // the close below while another descriptor keeps the line open. No lock is
                        // taken, which is what separates this case from a busy port.
                        EXPECT_EQ(ioctl(gone, TIOCEXCL), 0);
                        ::close(gone);
                        return s.pty.slavePath();
                      },
                      Cause::StaleExclusive,
                      [](const Scene&, const std::string& port) {
                        return "串口被占用：" + port + " 带有独占标志，但没有程序锁定它，是已结束的程序留下的";
                      }},
        DiagnosisCase{"RegularFile", RunAs::Self,
                      [](Scene& s) {
                        // The temporary stream closes at the end of the statement, so the file is
                        // complete before it is diagnosed.
                        std::ofstream(s.dir / "notes.txt") << "not a port\n";
                        return (s.dir / "notes.txt").string();
                      },
                      Cause::NotASerialDevice,
                      [](const Scene&, const std::string& port) { return "不是串口设备：" + port + " 是普通文件"; }},
        DiagnosisCase{"Directory", RunAs::Self, [](Scene& s) { return s.dir.string(); }, Cause::NotASerialDevice,
                      [](const Scene&, const std::string& port) { return "不是串口设备：" + port + " 是目录"; }},
        DiagnosisCase{"DevNullIsNoTerminal", RunAs::Self, [](Scene&) { return std::string("/dev/null"); },
                      Cause::NotASerialDevice,
                      [](const Scene&, const std::string& port) {
                        return "不是串口设备：" + port + " 是字符设备，但不是终端";
                      }},
        DiagnosisCase{"FreePtyOpens", RunAs::Self, [](Scene& s) { return s.pty.slavePath(); }, Cause::OpensFine,
                      [](const Scene&, const std::string& port) {
                        // When the diagnosis can open the port itself, what remains to blame is
                        // the chosen speed or parity, and the message says so.
                        return "串口可以打开，但不接受所选的设置（波特率或校验位）：" + port;
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortDiagnosisDetail, HeldPortListsItsHolders) {
  Scene scene;
  scene.held = holdExclusively(scene.pty.slavePath());
  ASSERT_TRUE(scene.held);
  const PortDiagnosis d = platform::diagnosePortOpen(scene.pty.slavePath(), scene.sysClassTty);
  // The holder is available as data as well as in the message: exactly one entry, this process.
  ASSERT_EQ(d.holders.size(), 1u);
  EXPECT_EQ(d.holders.front().pid, getpid());
  EXPECT_EQ(d.holders.front().program, ownProgram());
}

// A process that holds two locks on the node (two opens, or a fork's copy) is one holder.
TEST(PortDiagnosisDetail, AHolderWithTwoLocksIsNamedOnce) {
  Scene scene;
  scene.held = holdExclusively(scene.pty.slavePath());
  ASSERT_TRUE(scene.held);
  // The device and inode numbers identify the node in the lock table, so the fake entries must
  // carry the real ones.
  struct stat node {};
  ASSERT_EQ(::stat(scene.pty.slavePath().c_str(), &node), 0);
  const std::filesystem::path proc = scene.dir / "proc";
  std::filesystem::create_directories(proc / "4242");
  std::ofstream(proc / "4242" / "comm") << "holder\n";
  char where[64];
  // Follows the layout of /proc/locks: major and minor in hexadecimal with at least two digits,
  // then the inode in decimal. Major 0, minor 24 and inode 5 would give 00:18:5.
  std::snprintf(where, sizeof where, "%02x:%02x:%llu", ::major(node.st_dev), ::minor(node.st_dev),
                static_cast<unsigned long long>(node.st_ino));
  // Both lines name process 4242 and the same node, differing only in their sequence number, so a
  // list built line by line would hold it twice.
  std::ofstream(proc / "locks") << "1: FLOCK  ADVISORY  WRITE 4242 " << where << " 0 EOF\n"
                                << "2: FLOCK  ADVISORY  WRITE 4242 " << where << " 0 EOF\n";
  const PortDiagnosis d = platform::diagnosePortOpen(scene.pty.slavePath(), scene.sysClassTty, proc.string());
  ASSERT_EQ(d.holders.size(), 1u) << d.text;
  EXPECT_EQ(d.holders.front().pid, 4242);
  EXPECT_EQ(d.holders.front().program, "holder");
}

TEST(PortDiagnosisDetail, MissingNodeCarriesThePortList) {
  Scene scene;
  const PortDiagnosis d = platform::diagnosePortOpen((scene.dir / "ttyUSB7").string(), scene.sysClassTty);
  // The list is filled in as data too, with full /dev paths in ascending order.
  EXPECT_EQ(d.existingPorts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST(PortDiagnosisDetail, NoPortsAtAllIsSaid) {
  // Neither the port nor the listing folder exists; an unreadable listing must count as no ports,
  // and the message then says none were found instead of adding a list.
  const PortDiagnosis d = platform::diagnosePortOpen("/nonexistent/ttyUSB0", "/nonexistent");
  EXPECT_EQ(d.text, "设备不存在：/nonexistent/ttyUSB0；本机没有发现串口设备");
}

}  // namespace
