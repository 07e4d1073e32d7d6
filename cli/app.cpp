// The reading rounds, the watch, the scrape server and the writes over one port.
#include "cli/app.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "cli/bus.h"
#include "cli/metrics.h"
#include "cli/options.h"
#include "cli/parameter_files.h"
#include "cli/output.h"
#include "cli/port.h"
#include "cli/readings.h"
#include "cli/scan.h"
#include "cli/stop_signal.h"
#include "cli/writes.h"
#include "link/frame_text.h"
#include "platform/text_codec.h"
#include "settings/ini_file.h"
#include "settings/report_settings.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPortRetry = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));

TimePoint now() { return std::chrono::system_clock::now(); }

double unixSeconds(TimePoint t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The port and the bus on it; reopened after the device failed (an adapter pulled and
// plugged in again during a watch).
class Line {
 public:
  Line(const Options& options, MetricsStore* metrics) : options_(options), port_(choosePort(options)), metrics_(metrics) {}

  // The bus, opened now if need be; null with the cause when the port will not open.
  SerialBus* bus(std::string& whyNot) {
    if (bus_ && !bus_->portFailed()) return bus_.get();
    bus_.reset();
    auto device = openPort(port_, whyNot);
    down_ = !device;
    if (!device) return nullptr;
    SerialBus::Settings settings;
    settings.baud = port_.baud;
    settings.parity = port_.parity;
    settings.timeout = std::chrono::milliseconds(options_.timeoutMs);
    settings.byteTimeout = std::chrono::milliseconds(port_.byteTimeoutMs);
    settings.retries = options_.retries;
    bus_ = std::make_unique<SerialBus>(std::move(device), settings);
    if (metrics_) bus_->onTry = [this](std::uint8_t address, Failure f) { metrics_->countTry(address, f); };
    return bus_.get();
  }

  const PortChoice& port() const { return port_; }
  // The latest open failed.
  bool down() const { return down_; }
  // The cause of a failed open that was printed last, so that a server trying every second
  // says it once.
  std::string reported;

 private:
  const Options& options_;
  PortChoice port_;
  MetricsStore* metrics_;
  std::unique_ptr<SerialBus> bus_;
  bool down_ = false;
};

std::string portMessage(const std::string& whyNot) { return "串口打开失败！" + whyNot; }

// Keeps the exit status of the first failure.
struct Status {
  int code = 0;
  void fail(int c) {
    if (code == 0) code = c;
  }
};

// One round: every reading of every address, one address after another. Stops between
// addresses when asked to (false). A port that will not open is reported once for the round;
// one that fails during it leaves the rest of the round down, and the next round reopens it.
bool readRound(const Options& o, Line& line, Printer& printer, MetricsStore* metrics, StopSignal& stop,
               Status& status) {
  auto down = [&](int address, bool counted) {
    if (!metrics) return;
    if (!counted) metrics->countTry(address, Failure::PortFailed);
    for (const ReadingChoice& choice : o.readings) metrics->setReading(address, choice.kind, std::nullopt, 0);
    metrics->setUp(address, false);
  };
  std::string whyNot;
  SerialBus* bus = line.bus(whyNot);
  if (!bus) {
    status.fail(exitStatusFor(Failure::PortFailed));
    if (!metrics || whyNot != line.reported) printer.failure(now(), portMessage(whyNot));
    line.reported = whyNot;
    for (const int address : o.addresses) down(address, false);
    return !stop.requested();
  }
  line.reported.clear();
  for (const int address : o.addresses) {
    if (stop.requested()) return false;
    if (bus->portFailed()) {
      down(address, false);
      continue;
    }
    bool up = true;
    for (const ReadingChoice& choice : o.readings) {
      ReadOutcome outcome = readFrom(*bus, static_cast<std::uint8_t>(address), choice);
      const TimePoint when = now();
      if (outcome.failed.failure != Failure::None) {
        status.fail(exitStatusFor(outcome.failed.failure));
        printer.failure(when, address, readingTitle(choice), outcome.failed.problem);
        if (outcome.failed.failure == Failure::PortFailed) {
          down(address, true);
          up = false;
          break;
        }
        up = false;
        if (metrics) metrics->setReading(address, choice.kind, std::nullopt, unixSeconds(when));
        continue;
      }
      printer.reading(when, address, outcome.reading);
      if (metrics) metrics->setReading(address, choice.kind, outcome.reading, unixSeconds(when));
    }
    if (metrics) metrics->setUp(address, up);
  }
  return true;
}

int runWrite(const Options& o, const WritePlan& plan, Line& line, Printer& printer, StopSignal& stop) {
  Status status;
  for (const int address : o.addresses) {
    if (stop.requested()) return kInterrupted;
    std::string whyNot;
    SerialBus* bus = line.bus(whyNot);
    if (!bus) {
      printer.failure(now(), address, plan.name, portMessage(whyNot));
      status.fail(exitStatusFor(Failure::PortFailed));
      continue;
    }
    std::string sent;
    bool done = true;
    for (const std::string& command : plan.commandTexts) {
      const Transaction t = bus->transact(static_cast<std::uint8_t>(address), command);
      if (t.failure != Failure::None) {
        printer.failure(now(), address, plan.name, t.problem);
        status.fail(exitStatusFor(t.failure));
        done = false;
        break;
      }
      const Bytes frame(t.request.begin(), t.request.end() - 2);
      sent += (sent.empty() ? "" : "; ") + commlink::FormatFrameText(frame);
    }
    if (done) printer.written(now(), address, plan.name, sent);
  }
  return status.code;
}

// 0.0.0.0, ::, and their other spellings.
bool everyInterface(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_UNSPECIFIED(&v6);
  return false;
}

// Each address in turn on the bus, for the parameter files' commands: a port that will not
// open is that address's failure, and the next is still tried. False when Ctrl+C came first.
bool eachAddress(const Options& o, Line& line, Printer& printer, const char* what, StopSignal& stop, Status& status,
                 const std::function<void(SerialBus&, int)>& work) {
  for (const int address : o.addresses) {
    if (stop.requested()) return false;
    std::string whyNot;
    SerialBus* bus = line.bus(whyNot);
    if (!bus) {
      printer.failure(now(), address, what, portMessage(whyNot));
      status.fail(exitStatusFor(Failure::PortFailed));
      continue;
    }
    work(*bus, address);
  }
  return true;
}

// The address's parameter set, or its failure printed and counted.
std::optional<protocol::SetOutcome> readSetOf(SerialBus& bus, int address, const char* what, Printer& printer,
                                              Status& status) {
  protocol::SetOutcome read = protocol::readSet(transactOver(bus), static_cast<std::uint8_t>(address));
  if (read.set) return read;
  printer.failure(now(), address, what, read.problem);
  status.fail(read.code != 0 ? read.code : exitStatusFor(Failure::ShortReply));
  return std::nullopt;
}

// params --save: each address's parameters printed as the reading and kept in its file.
int runSave(const Options& o, Line& line, Printer& printer, StopSignal& stop, std::ostream& err) {
  Status status;
  const bool done = eachAddress(o, line, printer, "params", stop, status, [&](SerialBus& bus, int address) {
    const auto read = readSetOf(bus, address, "params", printer, status);
    if (!read) return;
    printer.reading(now(), address, decodeReading({ReadingKind::Params, {}}, read->replies).reading);
    std::string path;
    const std::string why = saveParameterFile(parameterFileFor(*read->set, line.port(), address), *o.saveTo, path);
    if (!why.empty()) status.fail(1);
    err << "capctl-read: address " << address << ": " << (why.empty() ? "saved " + path : why) << std::endl;
  });
  return done ? status.code : kInterrupted;
}

// diff FILE: the file beside what each address holds. 1 when any differs, as diff(1) says.
int runDiff(const Options& o, const protocol::ParameterFile& file, Line& line, StopSignal& stop, std::ostream& out,
            Printer& printer) {
  Status status;
  bool differs = false;
  const bool done = eachAddress(o, line, printer, "diff", stop, status, [&](SerialBus& bus, int address) {
    const auto read = readSetOf(bus, address, "diff", printer, status);
    if (!read) return;
    out << isoTimestamp(now()) << "  address " << address << "  diff " << o.fileCommand[1] << "\n";
    differs = printComparison(out, "file", file.set, "controller", *read->set) > 0 || differs;
  });
  if (!done) return kInterrupted;
  return status.code != 0 ? status.code : differs ? 1 : 0;
}

// apply FILE: checked as a whole before the first address, then each address on its own.
int runApply(const Options& o, const protocol::ParameterSet& wanted, const std::vector<protocol::PlannedWrite>& writes,
             Line& line, StopSignal& stop, std::ostream& out, Printer& printer) {
  Status status;
  const bool done = eachAddress(o, line, printer, "apply", stop, status, [&](SerialBus& bus, int address) {
    const ApplyOutcome outcome = applyParameterSet(bus, static_cast<std::uint8_t>(address), wanted, writes);
    out << isoTimestamp(now()) << "  address " << address << "  apply " << o.fileCommand[1] << "\n";
    for (const std::string& l : outcome.lines) out << l << "\n";
    out.flush();
    if (outcome.exitStatus != 0) status.fail(outcome.exitStatus);
  });
  return done ? status.code : kInterrupted;
}

ReportWriterLoader& reportWriterLoaderSlot() {
  static ReportWriterLoader loader;
  return loader;
}

// The report's writer, or none with the message.
ReportWriter loadReportWriter(std::ostream& err) {
  if (!reportWriterLoaderSlot()) {
    err << "capctl-read: report: this capctl-read was built without the window's libraries, which draw the PDF"
        << std::endl;
    return {};
  }
  std::string whyNot;
  ReportWriter writer = reportWriterLoaderSlot()(whyNot);
  if (!writer) err << "capctl-read: report: " << whyNot << std::endl;
  return writer;
}

// report: one address read for its report, which is saved whole; a read that failed is
// named in it, and gives the exit status.
int runReport(const Options& o, const ReportWriter& writer, Line& line, std::ostream& err) {
  std::string whyNot;
  SerialBus* bus = line.bus(whyNot);
  if (!bus) {
    err << "capctl-read: " << portMessage(whyNot) << std::endl;
    return exitStatusFor(Failure::PortFailed);
  }
  const int address = o.addresses.front();
  protocol::CommissioningData data;
  data.toolVersion = std::string("capctl-read ") + CAPCTL_VERSION;
  data.time = localTimeText(now(), "%Y-%m-%d %H:%M:%S");
  const settings::IniFile ini;
  using namespace settings;
  data.site = o.site.value_or(ini.ReadString(kReportSection, kReportSiteKey, ""));
  data.operatorName = o.operatorName.value_or(ini.ReadString(kReportSection, kReportOperatorKey, ""));
  const PortChoice& port = line.port();
  data.port = port.port + " " + std::to_string(port.baud) + " " + platform::parityName(port.parity).optionName;
  data.address = address;
  int firstFailure = 0;
  // The reader has no traffic but its own: the report's reads are all there is to count, each
  // try by the monitor's verdicts.
  protocol::TrafficFigures& traffic = data.traffic;
  traffic.scope = "本报告的读取";
  const std::size_t earlyBefore = bus->earlyReceptions(), lateBefore = bus->lateReceptions(),
                    strayBefore = bus->strayReceptions();
  auto onTry = bus->onTry;
  bus->onTry = [&](std::uint8_t a, Failure f) {
    if (onTry) onTry(a, f);
    ++traffic.requests;
    switch (f) {
      case Failure::None:
        ++traffic.good;
        traffic.response.add(bus->lastTryMs());
        break;
      case Failure::CrcError: ++traffic.crcErrors; break;
      case Failure::Exception: ++traffic.exceptions; break;
      case Failure::AddressMismatch:
      case Failure::FunctionMismatch:
      case Failure::EchoMismatch: ++traffic.mismatches; break;
      case Failure::ShortReply: ++traffic.shortOrPartial; break;
      case Failure::NoReply: ++traffic.noReply; break;
      case Failure::PortFailed: break;
    }
  };
  const protocol::Transact transact = transactOver(*bus);
  protocol::gatherCommissioningData(
      [&](std::uint8_t a, const std::string& command) {
        protocol::Exchange e = transact(a, command);
        if (!e.ok() && firstFailure == 0) firstFailure = e.code;
        return e;
      },
      static_cast<std::uint8_t>(address), data);
  bus->onTry = std::move(onTry);
  traffic.unsolicited = (bus->earlyReceptions() - earlyBefore) + (bus->lateReceptions() - lateBefore) +
                        (bus->strayReceptions() - strayBefore);
  for (const std::string& problem : data.problems) err << "capctl-read: address " << address << ": " << problem << std::endl;
  if (const std::string why = writer(data, *o.reportOut); !why.empty()) {
    err << "capctl-read: " << why << std::endl;
    return 1;
  }
  err << "capctl-read: address " << address << ": report saved " << *o.reportOut << std::endl;
  return firstFailure;
}

std::string serveUrl(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/metrics";
}

}  // namespace

void setReportWriterLoader(ReportWriterLoader loader) { reportWriterLoaderSlot() = std::move(loader); }

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedOptions parsed = parseOptions(args);
  if (parsed.outcome == ParsedOptions::Outcome::Help) {
    out << usageText();
    return 0;
  }
  if (parsed.outcome == ParsedOptions::Outcome::Version) {
    out << versionText();
    return 0;
  }
  if (parsed.outcome == ParsedOptions::Outcome::Error) {
    err << "capctl-read: " << parsed.error << std::endl;
    return 2;
  }
  const Options& o = parsed.options;

  std::optional<WritePlan> plan;
  if (!o.write.empty()) {
    auto planned = planWrite(o.write);
    if (auto* refused = std::get_if<std::string>(&planned)) {
      err << "capctl-read: " << o.write.front() << ": " << *refused << std::endl;
      return 2;
    }
    plan = std::get<WritePlan>(planned);
  }

  std::optional<protocol::ParameterFile> file;
  std::vector<protocol::PlannedWrite> writes;
  if (!o.fileCommand.empty() && o.fileCommand[0] != "report") {
    auto load = [&](const std::string& path) -> std::optional<protocol::ParameterFile> {
      auto loaded = protocol::loadParameterFile(path);
      if (auto* why = std::get_if<std::string>(&loaded)) {
        err << "capctl-read: " << platform::escapeControlCharacters(*why) << std::endl;
        return std::nullopt;
      }
      return std::get<protocol::ParameterFile>(std::move(loaded));
    };
    file = load(o.fileCommand[1]);
    if (!file) return 2;
    if (o.fileCommand.size() == 3) {
      const auto other = load(o.fileCommand[2]);
      if (!other) return 2;
      return printComparison(out, o.fileCommand[1], file->set, o.fileCommand[2], other->set) > 0 ? 1 : 0;
    }
    if (o.fileCommand[0] == "apply") {
      auto planned = protocol::planSetWrites(file->set);
      if (auto* refused = std::get_if<std::string>(&planned)) {
        err << "capctl-read: apply: " << o.fileCommand[1] << ": " << *refused << std::endl;
        return 2;
      }
      writes = std::get<std::vector<protocol::PlannedWrite>>(std::move(planned));
    }
  }

  // A report that cannot be drawn fails before the port opens: its reads would be for nothing.
  ReportWriter reportWriter;
  if (!o.fileCommand.empty() && o.fileCommand[0] == "report") {
    reportWriter = loadReportWriter(err);
    if (!reportWriter) return 1;
  }

  // Before any thread: the server's threads inherit the blocked stop signals.
  StopSignal stop;
  if (o.scan) return runScan(o, out, err, stop);
  std::optional<MetricsStore> metrics;
  if (o.serve) metrics.emplace();
  Line line(o, metrics ? &*metrics : nullptr);

  // A port that will not open at the start is a mistake in the command or the setup; say
  // so at once rather than watch nothing. An exporter may well start before the adapter is
  // plugged in: it serves capctl_up 0 and tries again.
  std::string whyNot;
  if (!line.bus(whyNot) && !o.serve) {
    err << "capctl-read: " << portMessage(whyNot) << std::endl;
    return exitStatusFor(Failure::PortFailed);
  }

  const Printer::Mode mode = o.serve ? Printer::Mode::Serve : o.watchSeconds ? Printer::Mode::Watch : Printer::Mode::Once;
  Printer printer(o.format, out, err, mode);
  if (plan) return runWrite(o, *plan, line, printer, stop);
  if (o.saveTo) return runSave(o, line, printer, stop, err);
  if (!o.fileCommand.empty() && o.fileCommand[0] == "report") return runReport(o, reportWriter, line, err);
  if (file && o.fileCommand[0] == "diff") return runDiff(o, *file, line, stop, out, printer);
  if (file) return runApply(o, file->set, writes, line, stop, out, printer);

  Status status;
  if (mode == Printer::Mode::Once) {
    if (!readRound(o, line, printer, nullptr, stop, status)) return kInterrupted;
    return status.code;
  }

  std::optional<MetricsServer> server;
  if (metrics) {
    for (const int address : o.addresses) metrics->addAddress(address);
    server.emplace(*metrics);
    std::string error;
    if (!server->start(o.serveHost, o.servePort, error)) {
      err << "capctl-read: " << error << std::endl;
      return 1;
    }
    err << "capctl-read: serving " << serveUrl(o.serveHost, server->port()) << ", reading every "
        << o.watchSeconds.value_or(kDefaultServeInterval) << " s" << std::endl;
    if (everyInterface(o.serveHost))
      err << "capctl-read: warning: " << o.serveHost
          << " answers every network this machine is on, and a scrape asks for no credentials" << std::endl;
  }

  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(o.watchSeconds.value_or(kDefaultServeInterval)));
  Clock::time_point next = Clock::now();
  for (;;) {
    next += interval;
    if (!readRound(o, line, printer, metrics ? &*metrics : nullptr, stop, status)) break;
    // Output that nobody reads any more (a closed pipe) ends the watch.
    if (!out) break;
    // A round that overran its interval is followed at once, and the rhythm starts anew.
    if (next < Clock::now()) next = Clock::now();
    // A server whose port is missing tries it again every second, whatever its interval.
    if (metrics && line.down()) next = std::min(next, Clock::now() + kPortRetry);
    if (stop.waitFor(next - Clock::now())) break;
  }
  if (server) server->stop();
  return 0;
}

}  // namespace cli
