// The controller search: the settings in their order, one probe per address, the budget learnt
// from the answers, garbage moving its baud rate up, and a cancel that wakes the wait.
#include "protocol/controller_search.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

#include "link/frame_text.h"
#include "link/network_line.h"
#include "link/rtu_frame.h"
#include "link/open_line.h"

namespace protocol {

namespace {

namespace rtu = commlink::rtu;
using platform::Parity;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// How common each setting is on controllers in the field, most common first: 9600 and
// 19200 with no or even parity (even is the Modbus serial line's default), then odd parity,
// then the other rates.
constexpr LineSetting kCommonSettings[] = {
    {9600, Parity::None},   {9600, Parity::Even},   {19200, Parity::Even}, {19200, Parity::None},
    {9600, Parity::Odd},    {19200, Parity::Odd},   {38400, Parity::None}, {38400, Parity::Even},
    {4800, Parity::None},   {4800, Parity::Even},   {115200, Parity::None}, {57600, Parity::None},
    {2400, Parity::None},   {1200, Parity::None},   {38400, Parity::Odd},  {4800, Parity::Odd},
    {115200, Parity::Even}, {57600, Parity::Even},  {2400, Parity::Even},  {1200, Parity::Even},
    {115200, Parity::Odd},  {57600, Parity::Odd},   {2400, Parity::Odd},   {1200, Parity::Odd},
};

bool parityBit(const LineSetting& s) { return platform::hasParityBit(s.parity); }

microseconds probeWireTime(const LineSetting& s) {
  // The request: address, function, start, count, CRC.
  return rtu::wireTime(8, s.baud, parityBit(s));
}

class CancelHook final : public commlink::CollectHooks {
 public:
  explicit CancelHook(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}
  bool cut() override { return cancelled_.load(); }

 private:
  const std::atomic<bool>& cancelled_;
};

}  // namespace

std::vector<platform::BaudRate> defaultSearchBaudRates() { return {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}; }

std::vector<Parity> defaultSearchParities() { return {Parity::None, Parity::Even, Parity::Odd}; }

std::vector<int> defaultSearchAddresses() {
  std::vector<int> addresses;
  for (int a = 1; a <= 247; ++a) addresses.push_back(a);
  return addresses;
}

std::vector<LineSetting> searchOrder(const SearchPlan& plan) {
  auto inPlan = [&](const LineSetting& s) {
    return std::find(plan.baudRates.begin(), plan.baudRates.end(), s.baud) != plan.baudRates.end() &&
           std::find(plan.parities.begin(), plan.parities.end(), s.parity) != plan.parities.end();
  };
  std::vector<LineSetting> order;
  auto add = [&](const LineSetting& s) {
    if (inPlan(s) && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  };
  if (plan.stored) add(*plan.stored);
  for (const LineSetting& s : kCommonSettings) add(s);
  for (platform::BaudRate baud : plan.baudRates)
    for (Parity parity : plan.parities) add({baud, parity});
  return order;
}

bool lineTakesSettings(const std::string& port) {
  if (!commlink::isNetworkPortName(port)) return true;
  // RFC 2217 sets the far port's baud rate and parity; the other forms leave them to the server.
  const std::optional<commlink::NetworkAddress> address = commlink::parseNetworkPortName(port);
  return address && address->form == commlink::NetworkForm::Rfc2217;
}

std::shared_ptr<commlink::Line> openSearchLine(const std::string& port, const LineSetting& setting,
                                               const SearchPlan& plan, std::string& whyNot) {
  return commlink::openLine(port, setting.baud, setting.parity, plan.rs485, plan.connectTimeout, whyNot);
}

milliseconds learnedBudget(std::vector<microseconds> latencies, milliseconds budget, milliseconds floor) {
  if (latencies.empty()) return budget;
  std::sort(latencies.begin(), latencies.end());
  // The nearest rank: the smallest latency that at least 99 % of them do not exceed.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(latencies.size())));
  const microseconds p99 = latencies[std::max<std::size_t>(rank, 1) - 1];
  const milliseconds learned = std::chrono::ceil<milliseconds>(3 * p99);
  return std::clamp(learned, std::min(floor, budget), budget);
}

struct ControllerSearch::Probe {
  enum class Kind { Dead, Answer, Noise, LineLost } kind = Kind::Dead;
  bool echo = false;
  bool exception = false;
  std::uint8_t exceptionCode = 0;
  microseconds elapsed{};
  microseconds latency{};
  std::size_t bytes = 0;
};

ControllerSearch::ControllerSearch(SearchPlan plan, SearchLineOpener opener, commlink::DrainClock& clock)
    : plan_(std::move(plan)), opener_(std::move(opener)), clock_(clock) {
  // An address given twice ("1-8,5") is still asked once per setting.
  std::set<int> seen;
  std::erase_if(plan_.addresses, [&](int a) { return !seen.insert(a).second; });
}

void ControllerSearch::cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(lineMutex_);
  if (line_) line_->close();
}

SearchResult ControllerSearch::run(SearchListener& listener) {
  SearchResult result;
  std::size_t total = 0;
  for (const std::string& port : plan_.ports)
    total += (lineTakesSettings(port) ? searchOrder(plan_).size() : 1) * plan_.addresses.size();
  std::size_t done = 0;
  for (const std::string& port : plan_.ports) {
    if (cancelled() || (!plan_.all && !result.found.empty())) break;
    searchPort(port, listener, result, done, total);
  }
  result.cancelled = cancelled();
  return result;
}

void ControllerSearch::searchPort(const std::string& port, SearchListener& listener, SearchResult& result,
                                  std::size_t& probesDone, std::size_t probesTotal) {
  const bool takesSettings = lineTakesSettings(port);
  std::vector<LineSetting> settings = searchOrder(plan_);
  if (!takesSettings) {
    // The serial server sets the line; ours only times the frames.
    settings = {plan_.stored.value_or(settings.empty() ? LineSetting{} : settings.front())};
  }
  // A pass tries one setting at its addresses; a quick one only at the few that drew noise.
  struct Pass {
    std::size_t setting;
    std::vector<int> addresses;
    bool quick = false;
  };
  std::vector<Pass> passes;
  for (std::size_t i = 0; i < settings.size(); ++i) passes.push_back({i, plan_.addresses});
  // Each setting and address is asked once, in whichever pass comes first.
  std::set<std::pair<std::size_t, int>> asked;
  std::set<int> foundHere;
  std::map<std::size_t, std::size_t> noiseRows;  // setting, row of result.noise
  std::vector<microseconds> latencies;
  milliseconds budget = plan_.budget;
  const std::size_t portStart = probesDone;
  const std::size_t portProbes = settings.size() * plan_.addresses.size();

  std::vector<std::size_t> askedAt(settings.size(), 0);
  bool openedOnce = false;

  // The most the rest of the search can take: every probe left dead, at the budget of now;
  // the ports after this one at their own first budget.
  auto timeLeft = [&] {
    microseconds left{};
    for (std::size_t i = 0; i < settings.size(); ++i) {
      std::size_t open = plan_.addresses.size() - askedAt[i];
      for (int a : foundHere) open -= !asked.count({i, a});
      left += static_cast<long>(open) * (probeWireTime(settings[i]) + budget);
    }
    const std::size_t later = probesTotal - (portStart + portProbes);
    left += static_cast<long>(later) * (probeWireTime(settings.front()) + plan_.budget);
    return std::chrono::duration_cast<milliseconds>(left);
  };
  // The probes a found address will never need.
  auto skipFound = [&](int address) {
    for (std::size_t i = 0; i < settings.size(); ++i) probesDone += !asked.count({i, address});
  };

  auto release = [&] {
    std::lock_guard<std::mutex> lock(lineMutex_);
    if (line_) line_->close();
    line_.reset();
  };

  for (std::size_t p = 0; p < passes.size(); ++p) {
    if (cancelled()) return;
    const Pass pass = passes[p];
    const LineSetting setting = settings[pass.setting];
    if (std::all_of(pass.addresses.begin(), pass.addresses.end(),
                    [&](int a) { return foundHere.count(a) || asked.count({pass.setting, a}); }))
      continue;
    std::string whyNot;
    std::shared_ptr<commlink::Line> line = opener_(port, setting, plan_, whyNot);
    if (!line) {
      if (cancelled()) return;
      if (!openedOnce) {
        result.failedPorts.emplace_back(port, whyNot);
        listener.portFailed(port, whyNot);
        probesDone = portStart + portProbes;
        return;
      }
      // The port opened at other settings: the adapter refuses this one, which is said and
      // passed over.
      listener.portFailed(port, whyNot + "（" + std::to_string(setting.baud) + " " +
                                    platform::parityName(setting.parity).optionName + "）");
      for (const int address : pass.addresses)
        if (!foundHere.count(address) && asked.insert({pass.setting, address}).second) {
          ++askedAt[pass.setting];
          ++probesDone;
        }
      continue;
    }
    openedOnce = true;
    {
      std::lock_guard<std::mutex> lock(lineMutex_);
      line_ = line;
    }
    // A cancel that came while the port opened found no line to close.
    if (cancelled()) return release();

    std::vector<int> noisy;
    for (const int address : pass.addresses) {
      if (foundHere.count(address) || !asked.insert({pass.setting, address}).second) continue;
      ++askedAt[pass.setting];
      listener.progress({port, setting, takesSettings, address, probesDone, probesTotal, timeLeft(), budget});
      const Probe probed = probe(*line, setting, address, budget);
      ++probesDone;
      if (probed.kind == Probe::Kind::LineLost) {
        const bool gone = line->bytesWaiting() == commlink::Line::Gone;
        release();
        if (cancelled()) return;
        const std::string why = gone ? "the device has gone (unplugged, or the line hung up)" : "the port failed";
        result.failedPorts.emplace_back(port, why);
        listener.portFailed(port, why);
        probesDone = portStart + portProbes;
        return;
      }
      if (probed.kind == Probe::Kind::Answer) {
        FoundController found{port, setting, takesSettings, address, probed.elapsed, probed.exception,
                              probed.exceptionCode};
        result.found.push_back(found);
        listener.found(found);
        foundHere.insert(address);
        skipFound(address);
        latencies.push_back(probed.latency);
        budget = learnedBudget(latencies, plan_.budget, plan_.budgetFloor);
        if (!plan_.all) return release();
      } else if (probed.kind == Probe::Kind::Noise) {
        auto [row, added] = noiseRows.try_emplace(pass.setting, result.noise.size());
        if (added) result.noise.push_back({port, setting, address, 0, 0, true});
        LineNoise& noise = result.noise[row->second];
        ++noise.probes;
        noise.bytes += probed.bytes;
        noise.echo = noise.echo && probed.echo;
        if (added) listener.noise(noise);
        if (!probed.echo) noisy.push_back(address);
      }
      if (cancelled()) return release();
    }
    release();
    // Bytes at this baud rate say something is there, most likely at another parity: the
    // rate's other settings come next, at the addresses that drew them.
    if (!pass.quick && !noisy.empty() && takesSettings) {
      std::vector<Pass> quick;
      for (std::size_t q = p + 1; q < passes.size(); ++q)
        if (!passes[q].quick && settings[passes[q].setting].baud == setting.baud)
          quick.push_back({passes[q].setting, noisy, true});
      passes.insert(passes.begin() + static_cast<long>(p) + 1, quick.begin(), quick.end());
    }
  }
}

ControllerSearch::Probe ControllerSearch::probe(commlink::Line& line, const LineSetting& setting, int address,
                                                milliseconds budget) {
  Probe p;
  const std::vector<std::uint8_t> request = rtu::withCrc(
      commlink::ParseFrameText(commlink::FormatHexByte(static_cast<std::uint8_t>(address)) + " " + kProbeCommand));
  // What the last probe's garbage left must not run into this one's reply.
  if (!line.purge(true, true)) return {Probe::Kind::LineLost};
  const auto start = clock_.now();
  if (line.writeAll(request.data(), request.size()) != request.size()) return {Probe::Kind::LineLost};

  commlink::CollectRules rules;
  rules.silence = line.framesByTiming()
                      ? commlink::interFrameSilence(setting.baud, setting.parity, line.holdsBytesBack())
                      : microseconds(plan_.byteTimeout);
  rules.firstByte = probeWireTime(setting) + budget;
  rules.owedBytes = plan_.byteTimeout;
  // Noise that never pauses still ends the probe.
  rules.endAtLongest = true;
  CancelHook hook(cancelled_);
  std::vector<std::uint8_t> bytes;
  const commlink::CollectEnd end = commlink::collectReply(line, clock_, request, rules, hook, bytes);
  p.elapsed = std::chrono::duration_cast<microseconds>(clock_.now() - start);
  if (end == commlink::CollectEnd::LineLost || end == commlink::CollectEnd::Cut) return {Probe::Kind::LineLost};
  if (bytes.empty()) return p;

  p.bytes = bytes.size();
  // A line that echoes what is sent (a two-wire adapter that hears itself, a loop) hands the
  // request back before any reply; what follows it is judged on its own.
  std::span<const std::uint8_t> reply(bytes);
  if (reply.size() >= request.size() && std::equal(request.begin(), request.end(), reply.begin())) {
    reply = reply.subspan(request.size());
    p.echo = reply.empty();
  }
  const rtu::ReplyCheck check = rtu::checkReply(request, reply);
  if (check.verdict != rtu::Verdict::Ok && check.verdict != rtu::Verdict::Exception) {
    p.kind = Probe::Kind::Noise;
    return p;
  }
  p.kind = Probe::Kind::Answer;
  p.exception = check.verdict == rtu::Verdict::Exception;
  p.exceptionCode = check.exceptionCode;
  // The controller's own time: what is left of the exchange once both frames are on the wire.
  const microseconds wire = probeWireTime(setting) + rtu::wireTime(reply.size(), setting.baud, parityBit(setting));
  p.latency = std::max(microseconds::zero(), p.elapsed - wire);
  return p;
}

}  // namespace protocol
