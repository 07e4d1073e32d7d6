// The simulator under abuse on its pty for a bounded time: random bytes, frames beyond 256
// bytes and beyond 10 KB, frames with a valid CRC and random function codes and lengths.
// Afterwards it still answers a valid request, and its resident memory has not grown.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "link/rtu_frame.h"
#include "tests/sim/sim_harness.h"

namespace {

using namespace simtest;
using Clock = std::chrono::steady_clock;

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The master's end, read without waiting so that replies never back up.
class Abuser {
 public:
  explicit Abuser(const std::filesystem::path& link) : fd_(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios t{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Abuser() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }

  void send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else discard();  // the line is full: take the replies off it
    }
    discard();
  }
  void discard() {
    std::uint8_t buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  // The silence that ends a frame at 9600 baud, with room to spare.
  void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    discard();
  }

 private:
  int fd_;
};

// One round of every kind of abuse.
void abuse(Abuser& line, std::mt19937& random) {
  auto bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> run(n);
    for (auto& b : run) b = static_cast<std::uint8_t>(random());
    return run;
  };
  // Random bytes in random runs.
  for (int i = 0; i < 8; ++i) {
    line.send(bytes(1 + random() % 64));
    if (random() % 2) line.pause();
  }
  line.pause();
  // Over-long frames: just beyond an RTU frame, and beyond 10 KB.
  line.send(commlink::rtu::withCrc(bytes(300)));
  line.pause();
  line.send(bytes(12 * 1024));
  line.pause();
  // Frames whose CRC holds, for us and for others, with any function and any length.
  for (int i = 0; i < 16; ++i) {
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 1),
                                    static_cast<std::uint8_t>(random())};
    const std::vector<std::uint8_t> body = bytes(random() % 24);
    frame.insert(frame.end(), body.begin(), body.end());
    line.send(commlink::rtu::withCrc(frame));
    line.pause();
  }
}

TEST(SimulatorUnderAbuse, StillAnswersAndItsMemoryStaysFlat) {
  TempDir dir;
  Simulator sim(dir, {"--frozen", "--seed", "16"});
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  std::mt19937 random(20240616);
  long baseline = 0;
  {
    Abuser line(sim.link());
    ASSERT_TRUE(line.isOpen());
    // A first round brings the allocator to its steady state.
    for (int round = 0; round < 3; ++round) abuse(line, random);
    baseline = residentKilobytes(sim.process().pid());
    const auto end = Clock::now() + std::chrono::seconds(8);
    int rounds = 0;
    while (Clock::now() < end) {
      abuse(line, random);
      ++rounds;
    }
    std::printf("abuse: %d rounds, resident %ld kB before\n", rounds, baseline);
  }
  ASSERT_TRUE(sim.process().running()) << sim.process().output();

  RawMaster master(sim.link());
  ASSERT_TRUE(master.isOpen());
  // Answers to the last of the abuse may still be on their way from a busy simulator: the
  // line is read until it has been quiet for half a second.
  while (!master.receive(1, std::chrono::milliseconds(500)).empty()) {
  }
  master.send(withCrc("01 03 01 12 00 01"));
  EXPECT_EQ(textOf(master.receive(7)), textOf(withCrc("01 03 02 00 05")));

  const long after = residentKilobytes(sim.process().pid());
  std::printf("abuse: resident %ld kB after\n", after);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's quarantine keeps freed memory resident on purpose: no figure to judge.
  (void)after;
#else
  EXPECT_LE(after, baseline + 512) << "the simulator's resident memory grew under abuse";
#endif
}

}  // namespace
