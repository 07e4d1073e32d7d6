// ser2net for tests: its configuration, its start, and its end under strace.
#include "tests/support/ser2net.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/loopback_peer.h"
#include "tests/support/wait_until.h"

namespace testsupport {

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Ser2net::Ser2net(const std::filesystem::path& dir, const std::filesystem::path& device, bool telnet)
    : telnet_(telnet), port_(refusedPort()), trace_(dir / "ser2net.strace") {
  const std::filesystem::path config = dir / "ser2net.yaml";
  std::ofstream(config) << "%YAML 1.1\n---\nconnection: &bridge\n  accepter: "
                        << (telnet ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port_
                        << "\n  connector: serialdev," << device.string() << ",9600n81,local\n";
  // No UUCP lock and a pid file of its own: copies in other tests' folders run side by side.
  std::vector<std::string> args{"-n", "-d", "-u", "-P", (dir / "ser2net.pid").string(), "-c", config.string()};
  std::string program = "/usr/sbin/ser2net";
  if (telnet) {
    args.insert(args.begin(), {"-f", "-qq", "-v", "-e", "trace=ioctl", "-o", trace_.string(), program});
    program = "/usr/bin/strace";
  }
  process_ = std::make_unique<ChildProcess>(program, args, dir);
  ready_ = waitUntil([&] {
    const int fd = connectLoopback(port_);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  });
}

Ser2net::~Ser2net() {
  // Under strace the signal goes to ser2net itself: strace would only let go of it and leave it
  // running; strace ends with it.
  if (!telnet_ || !process_->started()) return;
  const std::string pid = std::to_string(process_->pid());
  if (const int child = std::atoi(readFile("/proc/" + pid + "/task/" + pid + "/children").c_str()); child > 0)
    ::kill(child, SIGTERM);
}

std::string Ser2net::url() const {
  return (telnet_ ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port_);
}

std::string Ser2net::trace() const { return readFile(trace_); }

}  // namespace testsupport
