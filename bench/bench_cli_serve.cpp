// Prints how long a scrape of capctl-read --serve takes while 0, 14 and 100 slow clients hold
// connections to it (a request head that trickles in a byte every half second).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Gives a connected, blocking socket on the loopback address, which the caller must close, or -1.
// A failed connect closes the socket here, so -1 leaves no descriptor behind.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// One GET /metrics on a new connection, to the end of the answer; milliseconds, or -1.
double scrapeMs(int port) {
  // The clock starts before the connection is made, so a delay in setting it up counts in the
  // figure.
  const auto start = Clock::now();
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a peer that has closed into an error return; without it SIGPIPE would end
  // the bench.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 30 s limit holds for each wait, not for the whole answer. Normally the loop ends when
    // the server closes, as the request asks, and recv returns 0.
    if (::poll(&p, 1, 30'000) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (got.rfind("HTTP/1.1 200 OK", 0) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  simtest::TempDir dir;
  simtest::Simulator sim(dir, {"--frozen"});
  if (!sim.ready()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  // Port 0 leaves the choice of a free port to the system, so the number has to be read back from
  // the reader's standard error.
  testsupport::ChildProcess reader(testsupport::binaryPath("capctl-read"),
                                   {"--port", sim.link().string(), "--serve", "127.0.0.1:0", "--watch", "1"},
                                   dir.path());
  int port = 0;
  const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/metrics)");
  // Stops early if the reader exits, so a failed start does not cost the full 10 s; port is then
  // still 0.
  testsupport::waitUntil([&] {
    std::smatch m;
    const std::string err = reader.standardError();
    if (std::regex_search(err, m, serving)) port = std::stoi(m[1]);
    return port > 0 || !reader.running();
  }, 10s);
  if (port <= 0) {
    std::fprintf(stderr, "capctl-read did not serve: %s\n", reader.standardError().c_str());
    return 1;
  }

  std::printf("capctl-read --serve, one scrape on a new connection (20 scrapes each)\n\n");
  std::printf("| Slow clients holding a connection | median | largest |\n|---|---|---|\n");
  for (const int slow : {0, 14, 100}) {
    std::vector<int> fds;
    for (int i = 0; i < slow; ++i) {
      const int fd = connectTo(port);
      if (fd < 0) continue;
      // The blank line that ends a request head is left out, so the server still has headers to
      // wait for.
      const char* head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
      ::send(fd, head, std::char_traits<char>::length(head), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        // MSG_DONTWAIT keeps one client with a full send buffer from holding up the bytes of the
        // others.
        for (const int fd : fds) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(500ms);
      }
    });
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) times.push_back(scrapeMs(port));
    // The thread must be joined before the sockets are closed, or it could send on a closed or
    // reused descriptor. The join can take up to the 500 ms sleep.
    done = true;
    trickle.join();
    for (const int fd : fds) ::close(fd);
    // A failed scrape is -1 and sorts to the front, so one failure among the 20 marks the whole
    // row as failed.
    std::sort(times.begin(), times.end());
    if (times.front() < 0) {
      std::printf("| %d | failed | |\n", slow);
      continue;
    }
    std::printf("| %d | %.2f ms | %.2f ms |\n", slow, times[times.size() / 2], times.back());
  }
  reader.signal(SIGTERM);
  reader.waitExit(10s);
  return 0;
}
