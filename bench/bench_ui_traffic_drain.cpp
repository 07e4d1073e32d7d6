// Prints what the traffic monitor costs the link: a request sent and a 111-byte reply drained
// on a pty, with no monitor and with one attached (its model refreshing in the drain's events
// as in the window), in alternating rounds so that both see the same machine.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/UCommTrm.h"
#include "link/link_testing.h"
#include "link/rtu_frame.h"
#include "link/rx_drain.h"
#include "ui/traffic_model.h"

namespace {

double wallMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The controller's end of a pty; the tool opens the other end by its path.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    path_ = ptsname(master_);
  }
  ~Pty() { ::close(master_); }
  const std::string& path() const { return path_; }
  void write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("pty write failed");
      done += static_cast<std::size_t>(n);
    }
  }
  // The request the tool wrote, so that the pty's buffer never fills.
  void discardInput() {
    std::uint8_t buffer[256];
    pollfd fd{master_, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && ::read(master_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

class NullTarget : public commlink::RxNotifyTarget {
 public:
  bool postRxChar() override { return true; }
};

// The drain's waits on a quiet line pass without waiting, so the figures show the work, not
// the inter-frame silence.
class InstantClock : public commlink::DrainClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + elapsed_; }
  commlink::Line::Wait waitForInput(commlink::Line& input, std::chrono::microseconds bound) override {
    const commlink::Line::Wait state = input.waitReadable(0);
    if (state == commlink::Line::Wait::TimedOut) elapsed_ += bound;
    return state;
  }

 private:
  std::chrono::microseconds elapsed_{0};
};

// The window's side of the drain: its events at every pass, as ProcessMessages.
class Host : public commlink::RxDrainHost {
 public:
  void processPendingEvents() override { QCoreApplication::processEvents(); }
  void processResponse() override {}
};

struct Figures {
  std::vector<double> send, drain;
};

void exchange(Pty& pty, const std::vector<std::uint8_t>& reply, InstantClock& clock, Host& host, Figures& figures) {
  const double t0 = wallMicros();
  commlink::CommLink->SendFrame("01 03 01 00 00 35");
  const double t1 = wallMicros();
  pty.discardInput();
  pty.write(reply);
  const double deadline = wallMicros() + 5e6;
  while (commlink::CommHandle->bytesWaiting() < static_cast<int>(reply.size()))
    if (wallMicros() > deadline) throw std::runtime_error("the reply did not reach the port");
  const double t2 = wallMicros();
  commlink::WMCommRxChar(host, clock);
  const double t3 = wallMicros();
  figures.send.push_back(t1 - t0);
  figures.drain.push_back(t3 - t2);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double mean(const std::vector<double>& values) {
  double total = 0;
  for (double v : values) total += v;
  return total / static_cast<double>(values.size());
}

void print(const char* what, const Figures& f) {
  std::printf("%-22s send %7.1f us mean %7.1f median | drain %8.1f us mean %8.1f median %8.1f p99  (%zu)\n", what,
              mean(f.send), percentile(f.send, 0.5), mean(f.drain), percentile(f.drain, 0.5),
              percentile(f.drain, 0.99), f.drain.size());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = 10;
  const int perRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  Pty pty;
  NullTarget target;
  commlink::CommLink = commlink::TCommTrm::Create(&target, pty.path(), 115200, platform::Parity::None);
  if (!commlink::CommHandle) {
    std::fprintf(stderr, "cannot open %s\n", pty.path().c_str());
    return 1;
  }
  std::vector<std::uint8_t> reply = {0x01, 0x03, 0x6A};
  for (int i = 0; i < 106; ++i) reply.push_back(static_cast<std::uint8_t>(i));
  reply = commlink::rtu::withCrc(reply);

  InstantClock clock;
  Host host;
  Figures without, with;
  std::uint64_t rows = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < perRound; ++i) exchange(pty, reply, clock, host, without);
    ui::TrafficModel model;
    for (int i = 0; i < perRound; ++i) exchange(pty, reply, clock, host, with);
    model.refresh();
    rows += static_cast<std::uint64_t>(model.counters().good);
  }
  std::printf("a 111-byte reply at a time, drain waits skipped, %d rounds of %d each way\n", rounds, perRound);
  print("no monitor", without);
  print("monitor attached", with);
  std::printf("monitor judged %llu replies OK of %zu\n", static_cast<unsigned long long>(rows), with.drain.size());
  // On the line the reply takes its own wire time, and the drain hands it on at its last byte.
  const double paced = static_cast<double>(commlink::rtu::wireTime(111, 9600, false).count());
  std::printf("difference per exchange %+.1f us, %+.4f %% of the %.0f ms the reply takes at 9600 baud\n",
              mean(with.drain) + mean(with.send) - mean(without.drain) - mean(without.send),
              100 * (mean(with.drain) + mean(with.send) - mean(without.drain) - mean(without.send)) / paced,
              paced / 1000);
  commlink::ResetLinkStateForTesting();
  return 0;
}
