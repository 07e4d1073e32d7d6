// The scan: the search engine on a thread of its own, the stop signal cancelling it, and the
// results in the reader's three formats.
#include "cli/scan.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/bus.h"
#include "cli/output.h"
#include "cli/port.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/controller_search.h"
#include "settings/comm_settings.h"

namespace cli {

namespace {

// Runs a controller search over one or more ports and turns its events into text, CSV or JSON
// rows. runScan() builds the plan from the options, then runs the search on the calling thread
// while a second thread waits for the stop signal and cancels it. The search reports through
// ScanPrinter, whose mutex guards the progress text and keeps each row in one piece. The watcher
// must be joined and the progress line cleared before the outcome becomes an exit status.
std::string parityText(platform::Parity parity) { return platform::parityName(parity).optionName; }

std::string milliseconds(std::chrono::microseconds t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(t.count()) / 1000.0);
  return text;
}

// Rounds up to whole seconds, so time still left never shows as 0 s: 1 ms gives "1 s", and 59001
// ms gives "1 min 0 s".
std::string duration(std::chrono::milliseconds t) {
  const long long s = (t.count() + 999) / 1000;
  return s >= 60 ? std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s" : std::to_string(s) + " s";
}

std::string exceptionText(std::uint8_t code) {
  const std::string name = commlink::rtu::exceptionName(code);
  return "exception " + commlink::FormatHexByte(code) + (name.empty() ? "" : " (" + name + ")");
}

// Prints as the search goes, one line per controller and per noisy setting; the progress line
// on a terminal is cleared before each and drawn again after.
class ScanPrinter final : public protocol::SearchListener {
 public:
  ScanPrinter(Format format, std::ostream& out, std::ostream& err, bool progressLine)
      : format_(format), out_(out), err_(err), progressLine_(progressLine) {
    // The header goes out before the search starts, so a scan that finds nothing still leaves a
    // valid CSV table.
    if (format_ == Format::Csv) out_ << "kind,port,baud,parity,address,reply_ms,detail\n" << std::flush;
  }

  void progress(const protocol::SearchProgress& p) override {
    if (!progressLine_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string setting =
        p.settingKnown ? std::to_string(p.setting.baud) + " " + parityText(p.setting.parity) : std::string("(line's own)");
    // Kept in line_ as well as printed, because redraw() needs the same text after a row has taken
    // its place.
    line_ = p.port + "  " + setting + "  address " + std::to_string(p.address) + "  " + std::to_string(p.probesDone) +
            "/" + std::to_string(p.probesTotal) + "  at most " + duration(p.timeLeft) + " left";
    err_ << "\r\033[K" << line_ << std::flush;
  }

  void found(const protocol::FoundController& f) override {
    row("controller", f.port, f.setting, f.settingKnown, f.address, milliseconds(f.replyTime),
        f.exception ? exceptionText(f.exceptionCode) : std::string("answered"));
  }

  // Noise has no reply time, so the empty string makes row() leave the time out of text, leave the
  // CSV field empty and write null in JSON.
  void noise(const protocol::LineNoise& n) override {
    row(n.echo ? "echo" : "garbage", n.port, n.setting, true, n.firstAddress, "",
        n.echo ? "the line echoes each request back" : "bytes but no answer: another baud rate or parity?");
  }

  void portFailed(const std::string& port, const std::string& why) override {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    err_ << "capctl-read: " << port << ": 串口打开失败！" << why << "\n";
    redraw();
  }

  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    // With line_ empty, a later clear() or redraw() writes nothing.
    line_.clear();
  }

 private:
  void row(const char* kind, const std::string& port, const protocol::LineSetting& s, bool known, int address,
           const std::string& replyMs, const std::string& detail) {
    // Held from clear() to redraw(), so that a progress update cannot land in the middle of a row.
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    const std::string baud = known ? std::to_string(s.baud) : "";
    const std::string parity = known ? parityText(s.parity) : "";
    switch (format_) {
      case Format::Text:
        out_ << kind << "  " << port << "  " << (known ? baud + " " + parity : std::string("line's own settings"))
             << "  address " << address << (replyMs.empty() ? "" : "  " + replyMs + " ms") << "  " << detail << "\n";
        break;
      case Format::Csv:
        out_ << kind << "," << csvField(port) << "," << baud << "," << parity << "," << address << "," << replyMs << ","
             << csvField(detail) << "\n";
        break;
      case Format::Json:
        // One object per line, so a consumer can parse each result as it arrives. Baud and reply
        // time go in unquoted as numbers, hence the literal null where either is unknown.
        out_ << "{\"kind\":" << jsonString(kind) << ",\"port\":" << jsonString(port)
             << ",\"baud\":" << (known ? baud : "null") << ",\"parity\":" << (known ? jsonString(parity) : "null")
             << ",\"address\":" << address << ",\"reply_ms\":" << (replyMs.empty() ? "null" : replyMs)
             << ",\"detail\":" << jsonString(detail) << "}\n";
        break;
    }
    // Flushed before the redraw: when both streams share a terminal, a row still in the buffer
    // would otherwise come out behind the progress text.
    out_ << std::flush;
    redraw();
  }

  // Takes no lock, and neither does redraw(): the caller already holds mutex_, which is not
  // recursive.
  void clear() {
    if (progressLine_ && !line_.empty()) err_ << "\r\033[K" << std::flush;
  }
  void redraw() {
    if (progressLine_ && !line_.empty()) err_ << line_ << std::flush;
  }

  Format format_;
  std::ostream& out_;
  std::ostream& err_;
  bool progressLine_;
  std::mutex mutex_;
  std::string line_;
};

// Without --port, gives the one configured port and fills `stored` with its settings; with --port,
// `stored` is left as it came.
std::vector<std::string> portList(const Options& o, std::optional<protocol::LineSetting>& stored) {
  std::vector<std::string> ports;
  if (!o.port) {
    // The tool's own port, and the settings it uses there to try first.
    const platform::PortSettings inUse = settings::readPortSettings();
    stored = protocol::LineSetting{inUse.baud, inUse.parity};
    return {inUse.port};
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = o.port->find(',', start);
    Options one = o;
    one.port = o.port->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Each name is resolved on its own through a copy of the options. Empty pieces are skipped:
    // "a,,b" gives two ports, and "," gives none, which runScan() refuses with status 2.
    if (!one.port->empty()) ports.push_back(choosePort(one).port);
    if (comma == std::string::npos) return ports;
    start = comma + 1;
  }
}

}  // namespace

int runScan(const Options& o, std::ostream& out, std::ostream& err, StopSignal& stop) {
  protocol::SearchPlan plan;
  plan.ports = portList(o, plan.stored);
  if (plan.ports.empty()) {
    err << "capctl-read: --port names no port to scan" << std::endl;
    return 2;
  }
  if (!o.baudRates.empty()) plan.baudRates = o.baudRates;
  if (!o.parities.empty()) plan.parities = o.parities;
  if (o.addressesGiven) plan.addresses = o.addresses;
  plan.all = o.all;
  plan.connectTimeout = std::chrono::milliseconds(o.timeoutMs);
  // The RS-485 direction and byte time-out a reading would use: --rs485 and --byte-timeout,
  // else the tool's settings.
  const PortChoice lineOptions = choosePort(o);
  plan.rs485 = lineOptions.rs485;
  plan.byteTimeout = std::chrono::milliseconds(lineOptions.byteTimeoutMs);

  // Comparing addresses keeps the control sequences out of any other stream passed as `err`, even
  // when stderr itself is a terminal.
  const bool progressLine = &err == &std::cerr && ::isatty(STDERR_FILENO);
  ScanPrinter printer(o.format, out, err, progressLine);
  protocol::ControllerSearch search(plan);

  // The signal is waited for beside the search, so that Ctrl+C cancels it at once.
  std::atomic<bool> done{false};
  std::atomic<bool> stopped{false};
  std::thread watcher([&] {
    while (!done) {
      // The short wait bounds how long join() can take once the search has ended: the watcher
      // looks at `done` again after at most about 50 ms.
      if (stop.waitFor(std::chrono::milliseconds(50))) {
        stopped = true;
        search.cancel();
        return;
      }
    }
  });
  const protocol::SearchResult result = search.run(printer);
  done = true;
  watcher.join();
  printer.finish();

  // Tested first, so a stopped scan returns 130 even if controllers were already found and
  // printed.
  if (stopped || result.cancelled) return 130;
  if (!result.found.empty()) return 0;
  // Only when every port failed; if one of two opened and stayed silent, the result is "no
  // controller answered".
  if (result.failedPorts.size() == plan.ports.size()) return exitStatusFor(Failure::PortFailed);
  err << "capctl-read: no controller answered" << std::endl;
  return exitStatusFor(Failure::NoReply);
}

}  // namespace cli
