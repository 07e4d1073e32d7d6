// A pseudo-terminal pair for tests: the tool opens the slave by path, the test plays the
// controller on the master.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Opens a pty pair (openpty) with the slave in raw mode. The helper keeps a slave
// descriptor of its own, so the line stays up while the tool closes and reopens the port;
// the tool's open applies its own settings over it.
//
//   PtyPair controller;
//   auto device = platform::SerialDevice::open(controller.slavePath(), 9600, platform::Parity::None);
//   controller.write({0x01, 0x03});
//   auto request = controller.read(8);  // waits up to 5 s for 8 bytes
//
// The master is non-blocking. Throws std::runtime_error when no pty can be had.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The path the tool opens, e.g. as COMMPORT.
  const std::string& slavePath() const { return slavePath_; }
  // The controller's end; -1 after closeMaster().
  int masterFd() const { return master_; }

  // Writes every byte to the tool (fails the test on an error).
  void write(const std::vector<std::uint8_t>& bytes);

  // Reads until `count` bytes have arrived or the deadline has passed; returns what came,
  // which is shorter than `count` only on the deadline.
  std::vector<std::uint8_t> read(std::size_t count,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(5));

  // Whatever the tool has written by now, without waiting.
  std::vector<std::uint8_t> readAvailable();

  // Closes both of the helper's descriptors: the line hangs up as when a device is pulled.
  void closeMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace testsupport
