// The simulator test harness: processes, waiting with deadlines, the raw master, mbpoll output.
#include "tests/sim/sim_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"


namespace simtest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Standard output comes first and standard error after it, so the order of the two in time is
// lost. The status is whatever waitExit gives by the deadline, and callers must check it before
// using it.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& outputDir, std::chrono::milliseconds deadline) {
  ChildProcess p(program, args, outputDir);
  RunResult r;
  r.status = p.waitExit(deadline);
  r.output = p.standardOutput() + p.standardError();
  return r;
}

bool waitForPath(const fs::path& path, std::chrono::milliseconds deadline) {
  return testsupport::waitUntil([&] {
    std::error_code ec;
    // The link itself is looked for, so one whose target is missing counts as present. The error
    // code keeps a missing path from throwing.
    return fs::exists(fs::symlink_status(path, ec));
  }, deadline);
}

// A file that cannot be opened gives no lines, so callers may poll before it exists. A last line
// still being written is returned as far as it goes.
std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> waitForLine(const fs::path& file, const std::string& text,
                                       std::chrono::milliseconds deadline) {
  // Set by the first line that contains the text, and left empty if the deadline passes. The file
  // is read anew on each try.
  std::optional<std::string> found;
  testsupport::waitUntil([&] {
    for (const auto& line : readLines(file))
      if (line.find(text) != std::string::npos) return bool(found = line);
    return false;
  }, deadline);
  return found;
}

bool waitForLineCount(const fs::path& file, const std::string& text, std::size_t count,
                      std::chrono::milliseconds deadline) {
  std::size_t n = 0;
  testsupport::waitUntil([&] {
    n = 0;
    for (const auto& line : readLines(file)) n += line.find(text) != std::string::npos;
    return n >= count;
  }, deadline);
  // The wait ends at count or more, but only the exact number succeeds: with 2 wanted and 3 found,
  // it stops at once and returns false.
  return n == count;
}

// Members are initialised in the order of their declaration, so link_ and log_ must be declared
// before process_, whose arguments are built from them.
Simulator::Simulator(const TempDir& dir, std::vector<std::string> extraArgs)
    : link_(dir / "controller"),
      log_(dir / "sim.log"),
      process_(testsupport::binaryPath("capctl-sim"),
               [&] {
                 std::vector<std::string> args{"--pty", link_.string(), "--log", log_.string()};
                 args.insert(args.end(), extraArgs.begin(), extraArgs.end());
                 return args;
               }(),
               dir.path()) {
  ready_ = process_.started() && waitForPath(link_);
}

RawMaster::RawMaster(const fs::path& device) {
  // O_NONBLOCK makes reads and writes return at once, so that the loops below can keep their
  // deadlines; O_NOCTTY keeps the device from becoming the test's controlling terminal.
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios t{};
  // Without raw mode the terminal would interpret the frames: input would be held until a line
  // ends, and 0x03, a function code here, is the usual interrupt character.
  if (::tcgetattr(fd_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ::tcflush(fd_, TCIOFLUSH);
}

RawMaster::~RawMaster() {
  if (fd_ >= 0) ::close(fd_);
}

void RawMaster::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  auto end = Clock::now() + kDeadline;
  while (done < bytes.size() && Clock::now() < end) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      // The line takes no more for now; wait up to 100 ms for room, then look at the deadline
      // again. Once that has passed, the rest stays unsent without a report.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
}

std::vector<std::vector<std::uint8_t>> RawMaster::receivePieces(std::size_t count,
                                                                std::chrono::milliseconds deadline) {
  std::vector<std::vector<std::uint8_t>> pieces;
  std::size_t got = 0;
  auto end = Clock::now() + deadline;
  while (got < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // The remaining time is cut to whole milliseconds, so less than one counts as over. The caller
    // then gets what has arrived, possibly fewer than count bytes.
    if (left <= 0ms) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[512];
    // Never more than is still wanted: bytes beyond count stay in the line for the next receive.
    ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got));
    if (n > 0) {
      pieces.emplace_back(buffer, buffer + n);
      got += static_cast<std::size_t>(n);
    }
  }
  return pieces;
}

std::vector<std::uint8_t> RawMaster::receive(std::size_t count, std::chrono::milliseconds deadline) {
  std::vector<std::uint8_t> all;
  for (auto& piece : receivePieces(count, deadline)) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

std::vector<std::uint8_t> bytesOf(const std::string& frameText) {
  return commlink::ParseFrameText(frameText);
}

// Takes the frame without its CRC, so "01 03 02 00 05" becomes seven bytes.
std::vector<std::uint8_t> withCrc(const std::string& frameText) {
  return commlink::rtu::withCrc(bytesOf(frameText));
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return commlink::FormatFrameText(bytes);
}

std::vector<std::pair<long, long long>> mbpollValues(const std::string& output) {
  // A line such as "[274]: 5" gives the pair 274 and 5. Lines of another form are skipped, and
  // text after the number is ignored.
  static const std::regex line(R"(^\[(\d+)\]:\s*(-?\d+))");
  std::vector<std::pair<long, long long>> values;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) values.emplace_back(std::stol(m[1]), std::stoll(m[2]));
  }
  return values;
}

std::vector<std::string> mbpollArgs(std::vector<std::string> more) {
  // -0 makes mbpoll count references from 0, and -1 makes it poll once, without which it would go
  // on polling and not exit.
  std::vector<std::string> args{"-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-a", "1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace simtest
