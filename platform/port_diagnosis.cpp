// The port-open diagnosis: what the node is, who may open it, who holds it.
#include "platform/port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/serial_device.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Explains a failed port open by repeating the steps of the open and stopping at the first that
// fails. diagnosePortOpen looks at the node, then its kind, then opens it and tries the lock; each
// outcome fills one PortDiagnosis with a cause and a line of text. The helpers above it supply the
// facts: group and user names from the account database, lock owners from /proc/locks, and openers
// from the descriptor links under /proc. Lookups that fail shorten the text or fall back to
// numbers and do not stop the diagnosis.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string all;
  for (const std::string& part : parts) all += (all.empty() ? "" : separator) + part;
  return all;
}

// Falls back to the number when the group has no entry or its entry does not fit the buffer, so
// the text always has something to show.
std::string groupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

std::string userName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

// True when the account is in the group by the group database, although the groups this
// process runs with (fixed at login) lack it: a usermod that needs a new login.
bool memberButNotActive(gid_t gid) {
  // The first call only counts the groups and the second fetches them; the resize then drops slots
  // that were not filled.
  std::vector<gid_t> active(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))));
  if (!active.empty()) active.resize(static_cast<std::size_t>(std::max(0, getgroups(static_cast<int>(active.size()), active.data()))));
  // The effective group is tested on its own because getgroups need not list it. A group that is
  // already active means a new login would change nothing.
  if (getegid() == gid || std::find(active.begin(), active.end(), gid) != active.end()) return false;

  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  int count = 64;
  std::vector<gid_t> configured(static_cast<std::size_t>(count));
  // When the array is too small the call fails and leaves the needed number in count, so an
  // account in 80 groups succeeds on the second try.
  if (getgrouplist(found->pw_name, found->pw_gid, configured.data(), &count) < 0) {
    configured.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, configured.data(), &count) < 0) return false;
  }
  // Unused slots are zero and would pass for group 0 in the search below, so they are cut off
  // first.
  configured.resize(static_cast<std::size_t>(count));
  return std::find(configured.begin(), configured.end(), gid) != configured.end();
}

// "rw-rw----": the permission bits as ls shows them.
std::string permissionText(mode_t mode) {
  const char* letters = "rwxrwxrwx";
  std::string text(9, '-');
  // Position 0 tests bit 8, the owner's read bit, and position 8 tests bit 0. Mode 0640 gives
  // "rw-r-----".
  for (int i = 0; i < 9; ++i)
    if (mode & (1u << (8 - i))) text[static_cast<std::size_t>(i)] = letters[i];
  return text;
}

// Character devices get an empty string here; the caller handles them separately.
const char* fileKindOf(mode_t mode) {
  if (S_ISREG(mode)) return "普通文件";
  if (S_ISDIR(mode)) return "目录";
  if (S_ISBLK(mode)) return "块设备";
  if (S_ISFIFO(mode)) return "管道";
  if (S_ISSOCK(mode)) return "套接字";
  return "";
}

// Finds the processes with a descriptor on the device by reading the links in each /proc/PID/fd.
// `device` must be the resolved path, since the links are compared with it as text.
std::vector<PortHolder> holdersOf(const std::string& device, const std::string& proc) {
  std::vector<PortHolder> holders;
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::error_code fdError;
    // A process whose fd folder cannot be read, such as another user's, is passed over, so the
    // result may be incomplete.
    for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd; fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError).string() != device || linkError) continue;
      PortHolder holder;
      holder.pid = std::atoi(name.c_str());
      std::ifstream comm(it->path() / "comm");
      std::getline(comm, holder.program);
      holders.push_back(holder);
      // One matching descriptor is enough; going on would list the process once per open.
      break;
    }
  }
  std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

// The processes whose flock is on the node, from /proc/locks ("1: FLOCK ADVISORY WRITE pid
// maj:min:inode 0 EOF"; a waiter's line has "->" and holds nothing).
std::vector<PortHolder> lockersOf(const struct stat& node, const std::string& proc) {
  std::vector<PortHolder> lockers;
  std::ifstream locks(proc + "/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // Major and minor are hexadecimal and the inode is decimal: "00:1a:77" is major 0, minor 26,
    // inode 77.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // The lock table names the file system that holds the node, so this compares st_dev and not
    // st_rdev, the number of the device itself.
    if (major != ::major(node.st_dev) || minor != ::minor(node.st_dev) || inode != node.st_ino) continue;
    PortHolder holder;
    holder.pid = std::atoi(pid.c_str());
    std::ifstream comm(proc + "/" + pid + "/comm");
    std::getline(comm, holder.program);
    lockers.push_back(holder);
  }
  // A process holds a lock per open of the node (two opens, or a fork's copy): it is named once.
  std::sort(lockers.begin(), lockers.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  // std::unique only drops neighbours, so it relies on the sort by process number just above.
  lockers.erase(std::unique(lockers.begin(), lockers.end(),
                            [](const PortHolder& a, const PortHolder& b) { return a.pid == b.pid; }),
                lockers.end());
  return lockers;
}

std::string holdersText(const std::vector<PortHolder>& holders) {
  std::vector<std::string> who;
  for (const PortHolder& holder : holders)
    who.push_back((holder.program.empty() ? "" : holder.program + "，") + "进程号 " + std::to_string(holder.pid));
  return join(who, "；");
}

// Reads d.existingPorts, so callers fill that list first. `why` follows the shown name directly
// and brings its own leading space.
std::string noSuchDeviceText(const PortDiagnosis& d, const std::string& shown, const std::string& why) {
  std::string text = "设备不存在：" + shown + why + "；";
  text += d.existingPorts.empty() ? "本机没有发现串口设备" : "现有串口：" + join(d.existingPorts, "、");
  return text;
}

}  // namespace

PortDiagnosis diagnosePortOpen(const std::string& portName, const std::string& sysClassTty, const std::string& proc) {
  PortDiagnosis d;
  d.path = SerialDevice::devicePath(portName);
  const std::string shown = portName == d.path ? d.path : portName + "（" + d.path + "）";

  struct stat link{};
  // lstat does not follow a link, which keeps "nothing at this path" apart from a link whose
  // target is gone.
  if (lstat(d.path.c_str(), &link) != 0) {
    d.cause = PortDiagnosis::Cause::NoSuchDevice;
    d.existingPorts = listSerialPorts(sysClassTty);
    d.text = noSuchDeviceText(d, shown, "");
    return d;
  }
  struct stat node{};
  if (S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const fs::path pointee = fs::read_symlink(d.path, ec);
    // A relative link counts from the folder it lies in: /dev/port0 pointing to ttyUSB0 becomes
    // /dev/ttyUSB0.
    d.target = (pointee.is_absolute() ? pointee : fs::path(d.path).parent_path() / pointee).lexically_normal().string();
    if (stat(d.path.c_str(), &node) != 0) {
      d.cause = PortDiagnosis::Cause::NoSuchDevice;
      d.existingPorts = listSerialPorts(sysClassTty);
      d.text = noSuchDeviceText(d, shown, " 指向的 " + d.target + " 不存在");
      return d;
    }
    char resolved[PATH_MAX];
    // The target so far is one step of the link; realpath follows a chain of links to its end.
    if (realpath(d.path.c_str(), resolved)) d.target = resolved;
  } else {
    node = link;
  }

  if (!S_ISCHR(node.st_mode)) {
    d.cause = PortDiagnosis::Cause::NotASerialDevice;
    d.fileKind = fileKindOf(node.st_mode);
    d.text = "不是串口设备：" + shown + " 是" + d.fileKind;
    return d;
  }

  // Non-blocking, so the open does not wait for a carrier signal, and O_NOCTTY keeps the port from
  // becoming this process's controlling terminal.
  const int fd = ::open(d.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Copied at once, because the lookups below may overwrite errno.
    const int e = errno;
    d.error = e;
    switch (e) {
      case EACCES:
      case EPERM: {
        d.cause = PortDiagnosis::Cause::PermissionDenied;
        d.group = groupName(node.st_gid);
        // Both bits are needed: with mode 0640 joining the group would not allow writing, so the
        // text names the owner instead of suggesting usermod.
        d.groupGrantsAccess = (node.st_mode & S_IRGRP) && (node.st_mode & S_IWGRP);
        d.memberNotYetActive = d.groupGrantsAccess && memberButNotActive(node.st_gid);
        const std::string where = "没有权限：" + shown + " 属于 " + d.group + " 组";
        if (d.memberNotYetActive)
          d.text = where + "，您已加入该组，请重新登录后再试";
        else if (d.groupGrantsAccess)
          d.text = where + "，请执行 sudo usermod -aG " + d.group + " $USER，然后重新登录";
        else
          d.text = where + "，但只有属主 " + userName(node.st_uid) + " 可以读写（权限 " +
                   permissionText(node.st_mode) + "）";
        return d;
      }
      case EBUSY:
        // Leaves the switch with d.error still EBUSY; the search for holders below depends on that
        // value.
        d.cause = PortDiagnosis::Cause::Busy;
        break;
      case ENXIO:
      case ENODEV:
      case EIO:
        // A node without hardware behind it: a ttyS the driver registered with no UART,
        // an adapter pulled while its node lingers.
        d.cause = PortDiagnosis::Cause::NoSuchDevice;
        d.existingPorts = listSerialPorts(sysClassTty);
        d.text = noSuchDeviceText(d, shown, " 后面没有设备");
        return d;
      default:
        d.cause = PortDiagnosis::Cause::Other;
        d.text = "无法打开：" + shown + "（" + std::strerror(e) + "）";
        return d;
    }
  } else {
    if (!isatty(fd)) {
      ::close(fd);
      d.cause = PortDiagnosis::Cause::NotASerialDevice;
      // Set by hand, since fileKindOf has no word for a character device.
      d.fileKind = "字符设备，但不是终端";
      d.text = "不是串口设备：" + shown + " 是" + d.fileKind;
      return d;
    }
    // TIOCEXCL lets root through; the lock that SerialDevice::open takes does not.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (!locked) {
      // Node, permissions and lock have all passed by now, so what remains to blame is the line
      // settings.
      d.cause = PortDiagnosis::Cause::OpensFine;
      d.text = "串口可以打开，但不接受所选的设置（波特率或校验位）：" + shown;
      return d;
    }
    // Here the open worked and only the lock was refused, so d.error stays 0 and the stale-flag
    // branch below cannot apply.
    d.cause = PortDiagnosis::Cause::Busy;
  }

  char resolved[PATH_MAX];
  // The links under /proc name the real device, so a port given through a symbolic link has to be
  // resolved before comparing.
  const std::string device = realpath(d.path.c_str(), resolved) ? resolved : d.path;
  // Only the process that has the port locked holds it. An exclusive flag without a lock is
  // what a program killed outright leaves on a line that someone else keeps open (a
  // simulator's pseudo-terminal): the kernel clears it only at the last close.
  d.holders = lockersOf(node, proc);
  if (d.holders.empty() && d.error == EBUSY) {
    d.cause = PortDiagnosis::Cause::StaleExclusive;
    d.openers = holdersOf(device, proc);
    // This process may have the node open too; it is left out so that the operator is not told to
    // close it.
    std::erase_if(d.openers, [](const PortHolder& h) { return h.pid == ::getpid(); });
    d.text = "串口被占用：" + shown + " 带有独占标志，但没有程序锁定它，是已结束的程序留下的";
    if (!d.openers.empty()) d.text += "；关闭仍打开它的程序即可清除（" + holdersText(d.openers) + "）";
    return d;
  }
  // Reached with no holders only when the lock was refused yet /proc/locks named nobody; whoever
  // has the device open is then the best answer.
  if (d.holders.empty()) d.holders = holdersOf(device, proc);
  d.text = "串口被占用：" + shown + " 已被其他程序打开";
  if (!d.holders.empty()) d.text += "（" + holdersText(d.holders) + "）";
  return d;
}

// Takes the driver's error as a value and not from errno, which may have changed since the
// refusal. It only builds the text and does not touch the port.
std::string rs485RefusedText(const std::string& portName, int error) {
  const std::string path = SerialDevice::devicePath(portName);
  const std::string shown = portName == path ? path : portName + "（" + path + "）";
  return "串口不支持 RS-485 内核模式：" + shown + " 的驱动拒绝了 TIOCSRS485（" + std::strerror(error) +
         "）；请改用 RS485=rts（由本程序切换 RTS）或 off（适配器自动切换方向）";
}

}  // namespace platform
