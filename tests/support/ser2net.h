// ser2net, a serial server nobody here wrote, bridging a device (a simulator's pty) to TCP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

// ser2net in the foreground with a configuration of its own in `dir`, on a port of the test's
// choosing on 127.0.0.1, serving `device` raw or in Telnet mode with RFC 2217. In Telnet mode
// it runs under strace, whose record of its ioctl calls tells what it asked of the device.
class Ser2net {
 public:
  Ser2net(const std::filesystem::path& dir, const std::filesystem::path& device, bool telnet);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Listening, once a connection was taken.
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url() const;
  std::string output() const { return process_->output(); }
  std::string trace() const;

 private:
  bool telnet_;
  std::uint16_t port_;
  std::filesystem::path trace_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace testsupport
