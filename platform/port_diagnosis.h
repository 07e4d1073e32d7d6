// Why a serial port will not open: a look at the node, its permissions and its holders.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One process that has the device open, as /proc tells.
struct PortHolder {
  int pid = 0;
  std::string program;  // /proc/PID/comm; empty when it cannot be read
};

struct PortDiagnosis {
  enum class Cause {
    NoSuchDevice,      // nothing at the path, or a link to nothing
    PermissionDenied,  // the node exists but this user may not open it read-write
    Busy,              // another opener holds it exclusively
    StaleExclusive,    // exclusive, but nobody holds its lock: the flag of a program that ended
    NotASerialDevice,  // a regular file, a directory, a device that is no terminal
    OpensFine,         // the probe opened it: the line settings must have been refused
    Other,             // any other refusal; `error` tells
  };
  Cause cause = Cause::Other;
  std::string path;    // the device path the port name stands for
  std::string target;  // where a symbolic link at `path` points, resolved; else empty

  std::vector<std::string> existingPorts;  // NoSuchDevice: the serial devices there are
  std::string group;                       // PermissionDenied: the node's group
  bool groupGrantsAccess = false;          // ... and the group may read and write it
  bool memberNotYetActive = false;         // ... the user is in it, but not this session
  std::vector<PortHolder> holders;         // Busy: who has it locked (or, failing that, open)
  std::vector<PortHolder> openers;         // StaleExclusive: who still has it open, where /proc shows it
  std::string fileKind;                    // NotASerialDevice: "普通文件", "目录", ...
  int error = 0;                           // Other: the errno of the probe

  // One line for the operator, in Chinese: the window's second line under "串口打开失败！"
  // and the command line's message.
  std::string text;
};

// Looks at the port that a name stands for (as SerialDevice::devicePath maps it) after an
// open failed. It opens the device once itself, the way SerialDevice::open does (read-write,
// non-blocking, no controlling tty, flock), and closes it at once. `sysClassTty` and `proc`
// are where the serial devices and the processes are listed.
PortDiagnosis diagnosePortOpen(const std::string& portName,
                               const std::string& sysClassTty = "/sys/class/tty",
                               const std::string& proc = "/proc");

// The second line for a port whose driver refused the kernel's RS-485 mode (RS485=kernel):
// the device, the driver's refusal (an errno value), and the settings that do without it.
std::string rs485RefusedText(const std::string& portName, int error);

}  // namespace platform
