// Test harness for the simulator program: the child process, a raw master on its pty, mbpoll.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace simtest {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDeadline = 10s;

using testsupport::TempDir;
using testsupport::ChildProcess;
using testsupport::ExitStatus;

// Runs a program to its end (killed after the deadline); stdout and stderr together.
struct RunResult {
  std::optional<ExitStatus> status;
  std::string output;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& outputDir,
                     std::chrono::milliseconds deadline = kDeadline);

// Polls until the path exists (as a link or any file).
bool waitForPath(const std::filesystem::path& path, std::chrono::milliseconds deadline = kDeadline);

// Polls the file until a line containing `text` appears; returns that line.
std::optional<std::string> waitForLine(const std::filesystem::path& file, const std::string& text,
                                       std::chrono::milliseconds deadline = kDeadline);

// Polls the file until `count` lines contain `text`.
bool waitForLineCount(const std::filesystem::path& file, const std::string& text, std::size_t count,
                      std::chrono::milliseconds deadline = kDeadline);

std::vector<std::string> readLines(const std::filesystem::path& file);

// capctl-sim on a pty link in `dir`, with a log, started and waited for.
class Simulator {
 public:
  Simulator(const TempDir& dir, std::vector<std::string> extraArgs);
  const std::filesystem::path& link() const { return link_; }
  const std::filesystem::path& log() const { return log_; }
  ChildProcess& process() { return process_; }
  bool ready() const { return ready_; }

 private:
  std::filesystem::path link_, log_;
  ChildProcess process_;
  bool ready_ = false;
};

// The master side: opens the pty by its link, raw, and exchanges bytes.
class RawMaster {
 public:
  explicit RawMaster(const std::filesystem::path& device);
  ~RawMaster();
  bool isOpen() const { return fd_ >= 0; }
  void send(const std::vector<std::uint8_t>& bytes);
  // Reads until `count` bytes have come or the deadline passed; each read's bytes as a piece.
  std::vector<std::vector<std::uint8_t>> receivePieces(
      std::size_t count, std::chrono::milliseconds deadline = kDeadline);
  std::vector<std::uint8_t> receive(std::size_t count,
                                    std::chrono::milliseconds deadline = kDeadline);

 private:
  int fd_ = -1;
};

// Frame text without CRC to bytes with the CRC appended.
std::vector<std::uint8_t> withCrc(const std::string& frameText);
std::vector<std::uint8_t> bytesOf(const std::string& frameText);
std::string textOf(const std::vector<std::uint8_t>& bytes);

// "[ref]: value" lines of mbpoll's output, as (reference, first number) pairs.
std::vector<std::pair<long, long long>> mbpollValues(const std::string& output);

// mbpoll as an RTU master at 9600 8N1, PDU addresses, one poll: these options first.
std::vector<std::string> mbpollArgs(std::vector<std::string> more);

}  // namespace simtest
