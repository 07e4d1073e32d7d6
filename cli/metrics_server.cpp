// The scrape server: one thread, one poll over every connection, so that no slow client holds a worker.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "cli/metrics.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// A request's head must be whole within this time of its first byte being due (the
// connection's start, or the end of the answer before it on a kept-alive connection), however
// slowly it trickles in. The same time bounds an idle kept-alive connection.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// An answer that the client does not take within this time is dropped with its connection.
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// How long an answered connection may wait for its client to close. It is set once when the answer
// has left, and bytes that arrive later do not extend it.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr int kKeepAliveRequests = 100;
// Tested only while the end of the head has not been found. With reads of up to 4096 bytes, `in`
// can grow to 12288 bytes before the 431 answer.
constexpr std::size_t kMaxHead = 8192;
// Beyond this many connections the one nearest its deadline is closed to make room: a crowd
// of silent sockets cannot keep a scrape out.
constexpr std::size_t kMaxConnections = 256;

// A connection is waiting for a head, writing an answer or draining, and `deadline` belongs to
// whichever of these it is in. Nothing closes `fd` on destruction: whoever drops a connection must
// close it first, and -1 marks one already closed.
struct Connection {
  int fd = -1;
  std::string in, out;
  Clock::time_point deadline;
  int answered = 0;
  bool closeAfterWrite = false;
  // Answered and shut for writing; what still comes is read and dropped until the client
  // closes, because closing on unread bytes resets the connection and can lose the answer.
  bool draining = false;
  // The poll loop asks for POLLOUT alone while this holds, so a client that does not take its
  // answer cannot pile up further requests.
  bool writing() const { return !out.empty(); }
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Content-Length gives the size of the body even when `withBody` is false, so HEAD reports what
// GET would send. Each line in `extraHeaders` must bring its own line end.
std::string answer(int status, const char* reason, const std::string& type, const std::string& body, bool withBody,
                   bool close, const char* extraHeaders = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += extraHeaders;
  head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  return withBody ? head + body : head;
}

}  // namespace

// While the thread runs, the connections belong to it alone and need no lock. It must be joined
// before this is destroyed, because the destructor closes the descriptors it polls.
struct MetricsServer::Impl {
  explicit Impl(const MetricsStore& s) : store(s) {}
  ~Impl() {
    for (Connection& c : connections) ::close(c.fd);
    if (listener >= 0) ::close(listener);
    if (wake >= 0) ::close(wake);
  }

  // Held by reference, so the store must outlive the server.
  const MetricsStore& store;
  int listener = -1;
  int wake = -1;
  std::thread thread;
  std::list<Connection> connections;

  void loop();
  void accept();
  // Reads what has come; answers every whole request in it. False: close the connection.
  bool receive(Connection& c);
  bool answerRequests(Connection& c);
  bool send(Connection& c);
};

// The poll set is rebuilt each round, since connections come, go and change between reading and
// writing. Slot 0 is the wake-up, slot 1 the listener, and from slot 2 on the entries follow the
// order of `connections`.
void MetricsServer::Impl::loop() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    Clock::time_point nearest = Clock::time_point::max();
    for (const Connection& c : connections) {
      fds.push_back({c.fd, static_cast<short>(c.writing() ? POLLOUT : POLLIN), 0});
      nearest = std::min(nearest, c.deadline);
    }
    int timeoutMs = -1;
    if (nearest != Clock::time_point::max()) {
      // Rounded up: with 0.4 ms left, a time-out of 0 would make the loop spin until the deadline.
      // The cap of one minute only causes an extra round.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    // After EINTR the events are all zero, so the round goes on and merely checks the deadlines.
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
    // The eventfd is never read, because its first event ends the loop for good.
    if (fds[0].revents) return;
    auto it = connections.begin();
    // `i` and `it` advance together, so a closed connection is only marked here; erasing it now
    // would upset the pairing.
    for (std::size_t i = 2; i < fds.size(); ++i, ++it) {
      const short ev = fds[i].revents;
      bool keep = false;
      if (ev & (POLLERR | POLLNVAL)) keep = false;
      else if (ev & POLLOUT) keep = send(*it);
      else if (ev & (POLLIN | POLLHUP)) keep = receive(*it);
      else keep = Clock::now() < it->deadline;
      if (!keep) {
        ::close(it->fd);
        it->fd = -1;
      }
    }
    connections.remove_if([](const Connection& c) { return c.fd < 0; });
    // Left until after the sweep, so that new connections do not disturb the pairing and closed
    // ones have already made room.
    if (fds[1].revents & POLLIN) accept();
  }
}

void MetricsServer::Impl::accept() {
  for (;;) {
    // The listener does not block, so the loop ends once the queue is empty. Accepted sockets do
    // not inherit that on Linux and need the flag themselves.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: all taken; EMFILE and the like: the next poll tries again
    if (connections.size() >= kMaxConnections) {
      const auto oldest = std::min_element(connections.begin(), connections.end(),
                                           [](const Connection& a, const Connection& b) { return a.deadline < b.deadline; });
      ::close(oldest->fd);
      connections.erase(oldest);
    }
    Connection c;
    c.fd = fd;
    c.deadline = Clock::now() + kHeadTimeout;
    connections.push_back(std::move(c));
  }
}

bool MetricsServer::Impl::receive(Connection& c) {
  char buffer[4096];
  // One read per round gives the other connections their turn; poll reports again whatever is
  // left. Zero means that the client has closed its side.
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (c.draining) return Clock::now() < c.deadline;
  // What follows a request's head (a pipelined request) waits in `in` for its turn.
  c.in.append(buffer, static_cast<std::size_t>(n));
  return answerRequests(c);
}

// Each pass that finds a head fills `out`, which ends the loop, and send() then calls back here
// for the next request already in `in`. This mutual recursion is bounded by the limit of requests
// per connection.
bool MetricsServer::Impl::answerRequests(Connection& c) {
  while (!c.writing()) {
    const std::size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (c.in.size() > kMaxHead) {
        c.out = answer(431, "Request Header Fields Too Large", "", "", false, true);
        c.closeAfterWrite = true;
        break;
      }
      // Partial input does not move the deadline, so sending a byte at a time gains a client
      // nothing.
      return Clock::now() < c.deadline;
    }
    const std::string head = c.in.substr(0, end);
    c.in.erase(0, end + 4);

    const std::size_t lineEnd = head.find("\r\n");
    // Without header lines `lineEnd` is npos: the whole head is the request line and the header
    // loop is skipped.
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    std::string method, target, version;
    // "GET /metrics?x=1 HTTP/1.1" splits at its first and last space. With fewer than two spaces
    // all three parts stay empty, which leads to the 400 below.
    if (sp1 != std::string::npos && sp2 != sp1) {
      method = requestLine.substr(0, sp1);
      target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      version = requestLine.substr(sp2 + 1);
    }
    // HTTP/1.1 keeps a connection by default and HTTP/1.0 does not; a Connection header may
    // override either.
    bool keepAlive = version == "HTTP/1.1";
    bool hasBody = false;
    // `at` stands on the line break before the next header, hence the steps of 2; it becomes npos
    // after the last one.
    for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      at = next;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string value = lower(trim(line.substr(colon + 1)));
      if (name == "connection") keepAlive = value == "close" ? false : value == "keep-alive" ? true : keepAlive;
      if (name == "transfer-encoding" || (name == "content-length" && value != "0")) hasBody = true;
    }
    // The body of a request is never read: its connection ends with the answer.
    if (hasBody) keepAlive = false;
    // Counted before the answer is built, so the hundredth one already says Connection: close.
    if (++c.answered >= kKeepAliveRequests) keepAlive = false;

    // The query is cut off, so "/metrics?x=1" still matches.
    const std::string path = target.substr(0, target.find('?'));
    if (method.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0") || target.empty()) {
      c.out = answer(400, "Bad Request", "", "", false, true);
      keepAlive = false;
    } else if (method != "GET" && method != "HEAD") {
      // HTTP requires a 405 to name the allowed methods.
      c.out = answer(405, "Method Not Allowed", "", "", false, true, "Allow: GET, HEAD\r\n");
      keepAlive = false;
    } else if (path != "/metrics") {
      c.out = answer(404, "Not Found", "text/plain; charset=utf-8", "GET /metrics\n", method == "GET", !keepAlive);
    } else {
      // The text is copied into `out`, so the store's lock is free again before a slow client
      // takes the first byte.
      c.out = answer(200, "OK", "text/plain; version=0.0.4; charset=utf-8", store.exposition(), method == "GET",
                     !keepAlive);
    }
    c.closeAfterWrite = !keepAlive;
  }
  c.deadline = Clock::now() + kWriteTimeout;
  // Tried at once, without waiting for poll to report the socket writable.
  return send(c);
}

bool MetricsServer::Impl::send(Connection& c) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    // A full socket buffer leaves the rest in `out` for the next POLLOUT. The deadline covers the
    // answer as a whole and is not renewed by progress.
    if (n < 0) return (errno == EAGAIN || errno == EINTR) && Clock::now() < c.deadline;
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  if (c.closeAfterWrite) {
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.in.clear();
    c.deadline = Clock::now() + kDrainTimeout;
    return true;
  }
  c.deadline = Clock::now() + kHeadTimeout;
  // Requests already read into `in` must be served now, because poll reports only bytes still in
  // the socket.
  return answerRequests(c);
}

MetricsServer::MetricsServer(const MetricsStore& store) : impl_(std::make_unique<Impl>(store)) {}

// Destroying a std::thread that is still joinable ends the program, so the join comes before
// `impl_` goes.
MetricsServer::~MetricsServer() { stop(); }

bool MetricsServer::start(const std::string& host, int port, std::string& error) {
  // The message is prepared first, the failure paths append their reason, and success clears it.
  error = "cannot listen on " + host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0) {
    error += ": " + std::string(::gai_strerror(e));
    return false;
  }
  int fd = -1;
  int why = 0;
  // The first address that can be bound is taken, so a name that resolves to several is served on
  // one of them.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      // Saved before close, which may overwrite errno.
      why = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (why) error += ": " + std::string(std::strerror(why));
    return false;
  }
  // Asks the system for the port, since a request for port 0 learns its number only here.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // From here Impl owns the descriptor and closes it, even if the eventfd fails.
  impl_->listener = fd;
  impl_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->wake < 0) {
    error += ": " + std::string(std::strerror(errno));
    return false;
  }
  error.clear();
  // Started last, because the loop reads `listener` and `wake` without a lock.
  impl_->thread = std::thread([this] { impl_->loop(); });
  return true;
}

void MetricsServer::stop() {
  // Makes the call harmless before a start and when repeated, as the destructor does after an
  // explicit stop.
  if (!impl_->thread.joinable()) return;
  const std::uint64_t one = 1;
  // An eventfd takes writes of eight bytes, hence the 64-bit value.
  [[maybe_unused]] const ssize_t n = ::write(impl_->wake, &one, sizeof one);
  impl_->thread.join();
}

}  // namespace cli
