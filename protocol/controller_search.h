// The search for a controller whose port settings and address are not known: one engine for
// the window's search dialog and capctl-read scan.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/frame_collector.h"
#include "link/line.h"
#include "platform/port_settings.h"

namespace protocol {

struct LineSetting {
  platform::BaudRate baud = 9600;
  platform::Parity parity = platform::Parity::None;
  bool operator==(const LineSetting&) const = default;
};

// What the search tries unless told otherwise: the baud rates 1200 to 115200, the three
// parities of the port dialog, the unicast addresses 1 to 247 (248 to 254 only when asked).
std::vector<platform::BaudRate> defaultSearchBaudRates();
std::vector<platform::Parity> defaultSearchParities();
std::vector<int> defaultSearchAddresses();

// The probe: one register, the first of the measurement block, which every controller of
// this kind answers, and whose reply is the shortest read reply there is.
inline constexpr const char* kProbeCommand = "03 01 00 00 01";

struct SearchPlan {
  std::vector<std::string> ports;
  std::vector<platform::BaudRate> baudRates = defaultSearchBaudRates();
  std::vector<platform::Parity> parities = defaultSearchParities();
  std::vector<int> addresses = defaultSearchAddresses();
  // The settings in use, tried first when they fall within the lists above.
  std::optional<LineSetting> stored;
  // Search every setting and address rather than stop at the first controller.
  bool all = false;
  // How long a dead address costs after the request's wire time, until the answers seen on
  // the line teach a shorter wait (three times their 99th percentile, never below the floor).
  std::chrono::milliseconds budget{50};
  std::chrono::milliseconds budgetFloor{20};
  // How long a reply that has begun may pause before its rest.
  std::chrono::milliseconds byteTimeout{50};
  // How long to wait for a network line's connection.
  std::chrono::milliseconds connectTimeout{1000};
  // The RS-485 direction a serial port is opened with: the tool's own setting, so that an
  // adapter that needs RTS raised while sending is searched as it is read.
  platform::Rs485Mode rs485 = platform::Rs485Mode::Auto;
};

// The settings in the order they are tried: the stored ones, 9600 8N1, then the others by how
// common they are on controllers in the field, then whatever else the lists hold.
std::vector<LineSetting> searchOrder(const SearchPlan& plan);

// Whether opening the port sets its baud rate and parity: a serial device and rfc2217://, not
// the other network forms (socket://, modbus-tcp://, listen://), whose serial side the server
// or the DTU sets. A port that does not is searched over its
// addresses once.
bool lineTakesSettings(const std::string& port);

struct FoundController {
  std::string port;
  LineSetting setting;
  bool settingKnown = true;  // false on a line that does not take settings
  int address = 0;
  // From the request's write to the reply's last byte.
  std::chrono::microseconds replyTime{};
  // A controller that answered the probe with an exception: still a controller there.
  bool exception = false;
  std::uint8_t exceptionCode = 0;
};

// Bytes that were no answer to a probe, one row per port and setting: a wrong baud rate's or
// parity's garbage, another address's answer, or the request echoed back by the line.
struct LineNoise {
  std::string port;
  LineSetting setting;
  int firstAddress = 0;     // the first address whose probe drew them
  int probes = 0;           // how many probes did
  std::size_t bytes = 0;
  bool echo = false;        // every one was the request itself, with nothing after it
};

struct SearchProgress {
  std::string port;
  LineSetting setting;
  bool settingKnown = true;
  int address = 0;
  std::size_t probesDone = 0;
  std::size_t probesTotal = 0;
  // The most the rest can take: every probe left dead, at the budget of now.
  std::chrono::milliseconds timeLeft{};
  std::chrono::milliseconds budget{};
};

class SearchListener {
 public:
  virtual ~SearchListener() = default;
  // Before each probe.
  virtual void progress(const SearchProgress&) {}
  virtual void found(const FoundController&) {}
  virtual void noise(const LineNoise&) {}
  // A port that would not open or failed (the rest of it is given up), or a setting that a
  // port which opened at others refused (that one is passed over, `why` naming it).
  virtual void portFailed(const std::string& /*port*/, const std::string& /*why*/) {}
};

struct SearchResult {
  std::vector<FoundController> found;
  std::vector<LineNoise> noise;
  std::vector<std::pair<std::string, std::string>> failedPorts;  // port, why it was given up
  bool cancelled = false;
};

// Opens a port at a setting for the search; null with `whyNot` the one-line cause.
using SearchLineOpener = std::function<std::shared_ptr<commlink::Line>(
    const std::string& port, const LineSetting& setting, const SearchPlan& plan, std::string& whyNot)>;

// A serial device (raw, exclusive, the setting, the plan's RS-485 direction) or a network
// form within the plan's connect time-out, as the window and the reader open them.
std::shared_ptr<commlink::Line> openSearchLine(const std::string& port, const LineSetting& setting,
                                               const SearchPlan& plan, std::string& whyNot);

// Per port, each setting in searchOrder at every address, one probe each: the port opened at
// the setting, the probe written, its reply collected by the frame collector and judged by
// rtu::checkReply. An answer (an exception too) is a controller; with `all` the search goes
// on, and asks that address at no other setting. Bytes that are no answer mark something
// there: once a setting's addresses are done, the other settings of its baud rate are tried
// next at the addresses that drew them, before the order goes on.
//
// The search runs on one thread (run); cancel() may come from any other, and ends it at once:
// it closes the line in use, which wakes the wait.
class ControllerSearch {
 public:
  explicit ControllerSearch(SearchPlan plan, SearchLineOpener opener = openSearchLine,
                            commlink::DrainClock& clock = commlink::systemDrainClock());

  SearchResult run(SearchListener& listener);
  void cancel();

 private:
  struct Probe;
  void searchPort(const std::string& port, SearchListener& listener, SearchResult& result,
                  std::size_t& probesDone, std::size_t probesTotal);
  Probe probe(commlink::Line& line, const LineSetting& setting, int address, std::chrono::milliseconds budget);
  bool cancelled() const { return cancelled_.load(); }

  SearchPlan plan_;
  SearchLineOpener opener_;
  commlink::DrainClock& clock_;
  std::atomic<bool> cancelled_{false};
  std::mutex lineMutex_;
  std::shared_ptr<commlink::Line> line_;
};

// The budget the answers' latencies teach: three times their 99th percentile, within the
// floor and the plan's budget; the plan's budget while there are none.
std::chrono::milliseconds learnedBudget(std::vector<std::chrono::microseconds> latencies,
                                        std::chrono::milliseconds budget, std::chrono::milliseconds floor);

}  // namespace protocol
