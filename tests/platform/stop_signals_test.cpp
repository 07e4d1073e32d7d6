// The stop signals arrive on the descriptor, blocked, instead of ending the process.
#include "platform/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

class StopSignalTest : public ::testing::TestWithParam<int> {};

// In a thread of its own, so that the signals stay unblocked for the rest of the tests; a
// signal sent to that thread is pending for it alone, and its signalfd reads it.
TEST_P(StopSignalTest, ASignalSentAfterwardsIsReadFromTheDescriptor) {
  const int sent = GetParam();
  int received = 0;
  bool readable = false;
  std::thread([&] {
    const int fd = platform::blockStopSignals();
    if (fd < 0) return;
    pthread_kill(pthread_self(), sent);
    pollfd p{fd, POLLIN, 0};
    readable = poll(&p, 1, 10000) == 1;
    signalfd_siginfo info{};
    if (readable && ::read(fd, &info, sizeof info) == sizeof info) received = static_cast<int>(info.ssi_signo);
    ::close(fd);
  }).join();
  EXPECT_TRUE(readable);
  EXPECT_EQ(received, sent);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
