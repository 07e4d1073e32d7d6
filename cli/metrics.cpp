// The exposition text of the latest readings.
#include "cli/metrics.h"

#include <cstdio>
#include <string>

namespace cli {

namespace {

// Every Failure except None. exposition() walks this list, so each address shows a sample for each
// kind even at zero, and the order here is the order of the lines. A new kind of failure left out
// here would be counted by countTry but never shown.
constexpr Failure kErrorKinds[] = {Failure::NoReply,         Failure::CrcError,         Failure::ShortReply,
                                   Failure::AddressMismatch, Failure::FunctionMismatch, Failure::EchoMismatch,
                                   Failure::Exception,       Failure::PortFailed};

struct Family {
  const char* name;
  const char* type;
  const char* help;
};

// Families without a sample (no address has answered yet) are left out whole.
class Exposition {
 public:
  // Starts a new family after writing out the one before it. The header is only held here, and
  // flush decides whether it is used. sample() takes its name from the latest call, so a family
  // must be opened before its samples.
  void family(const Family& f) {
    flush();
    header_ = std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
    name_ = f.name;
  }
  // The labels go in as they are, without escaping, so a caller must not pass a value holding a
  // quote, a backslash or a line break. With the label of address 5 and the value 1, capctl_up
  // becomes capctl_up{address="5"} 1.
  void sample(const std::string& labels, const std::string& value) {
    samples_ += name_ + "{" + labels + "} " + value + "\n";
  }
  // The last family has no successor to flush it, so that happens here.
  std::string text() {
    flush();
    return out_;
  }

 private:
  void flush() {
    if (!samples_.empty()) out_ += header_ + samples_;
    samples_.clear();
  }
  std::string out_, header_, samples_, name_;
};

std::string addressLabel(int address) { return "address=\"" + std::to_string(address) + "\""; }

// A counter in kilo-units times hours (kWh, kvarh) as base units times seconds (J, var s),
// in integers so that 12345.6 kWh reads 44444160000, not 44444159999.999996: 3.6e6 is
// 36 x 10^5, a whole multiple of the counters' scale.
static_assert(protocol::EnergyDecimals >= 0 && protocol::EnergyDecimals <= 5);
// For 12345.6 kWh, raw is 123456 with one decimal: the factor falls once to 360000, and the
// product is 44444160000. Up to five decimals the divisions leave no remainder (the smallest
// factor is 36); a sixth would truncate and give wrong energies.
std::string kiloHoursInBaseUnits(const protocol::Scaled& counter) {
  std::int64_t factor = 3'600'000;
  for (int d = 0; d < counter.decimals; ++d) factor /= 10;
  return std::to_string(counter.raw * factor);
}

}  // namespace

void MetricsStore::addAddress(int address) {
  std::lock_guard lock(mutex_);
  // The lookup alone creates the entry with its defaults; an address already present keeps its
  // state.
  addresses_[address];
}

void MetricsStore::countTry(int address, Failure failure) {
  std::lock_guard lock(mutex_);
  AddressState& a = addresses_[address];
  ++a.requests;
  // A kind's count starts at zero on its first failure. An exception reply counts as an error too,
  // though the controller did answer.
  if (failure != Failure::None) ++a.errors[failure];
}

void MetricsStore::setReading(int address, ReadingKind kind, const std::optional<Reading>& reading, double unixTime) {
  std::lock_guard lock(mutex_);
  AddressState& a = addresses_[address];
  (kind == ReadingKind::Energy ? a.energy : a.measure) = reading;
  // A failed reading clears the values above but leaves this time alone, so a scrape can still
  // tell how long ago the address last delivered.
  if (reading) a.lastReading = unixTime;
}

void MetricsStore::setUp(int address, bool up) {
  std::lock_guard lock(mutex_);
  addresses_[address].up = up;
}

// The lock is held while the whole text is built, so all families describe the same state. Each
// family loops over the addresses itself, rather than each address over the families, because the
// format wants the lines of one metric together.
std::string MetricsStore::exposition() const {
  std::lock_guard lock(mutex_);
  Exposition e;

  e.family({"capctl_up", "gauge", "1 when the controller answered every reading of the latest round, else 0."});
  for (const auto& [address, a] : addresses_) e.sample(addressLabel(address), a.up ? "1" : "0");

  struct PhaseFamily {
    Family family;
    const char* keys[3];
  };
  const PhaseFamily phases[] = {
      {{"capctl_voltage_volts", "gauge", "Phase voltage."}, {"UA", "UB", "UC"}},
      {{"capctl_current_amperes", "gauge", "Phase current."}, {"IA", "IB", "IC"}},
      {{"capctl_power_factor", "gauge", "Power factor of the phase."}, {"PFA", "PFB", "PFC"}},
  };
  // The position of a key gives its phase letter: index 1 is UB, IB or PFB and is labelled 'A' +
  // 1, which is B. A key the reading does not hold yields no sample, rather than a zero that would
  // look measured.
  for (const PhaseFamily& p : phases) {
    e.family(p.family);
    for (const auto& [address, a] : addresses_) {
      if (!a.measure) continue;
      for (int i = 0; i < 3; ++i)
        if (const auto* value = a.measure->value<protocol::Scaled>(p.keys[i]))
          e.sample(addressLabel(address) + ",phase=\"" + std::string(1, static_cast<char>('A' + i)) + "\"",
                   value->text());
    }
  }

  e.family({"capctl_steps_switched_in", "gauge", "Number of capacitor steps switched in."});
  for (const auto& [address, a] : addresses_)
    if (a.measure)
      if (const auto* count = a.measure->value<protocol::Scaled>("steps_in"))
        e.sample(addressLabel(address), count->text());

  e.family({"capctl_step_switched_in", "gauge", "1 when the capacitor step is switched in, else 0."});
  for (const auto& [address, a] : addresses_) {
    if (!a.measure) continue;
    const auto* steps = a.measure->value<protocol::StepSet>("steps");
    if (!steps) continue;
    // Steps are numbered from 1 in the label, so bit 0 of the set is step="1".
    for (std::size_t n = 0; n < steps->size(); ++n)
      e.sample(addressLabel(address) + ",step=\"" + std::to_string(n + 1) + "\"", (*steps)[n] ? "1" : "0");
  }

  struct EnergyFamily {
    Family family;
    const char* keys[4];
  };
  const EnergyFamily energies[] = {
      {{"capctl_active_energy_joules", "gauge",
        "Active energy counter in joules, the controller's kWh times 3.6e6 (Ep_imp, Ep_exp, Ep_total, Ep_net)."},
       {"Ep_imp", "Ep_exp", "Ep_total", "Ep_net"}},
      {{"capctl_reactive_energy_var_seconds", "gauge",
        "Reactive energy counter in var seconds, the controller's kvarh times 3.6e6 (Eq_imp inductive, Eq_exp "
        "capacitive, Eq_total, Eq_net)."},
       {"Eq_imp", "Eq_exp", "Eq_total", "Eq_net"}},
  };
  for (const EnergyFamily& f : energies) {
    e.family(f.family);
    for (const auto& [address, a] : addresses_) {
      if (!a.energy) continue;
      // The reading's key doubles as the label value, for example counter="Ep_imp"; renaming a key
      // therefore renames the series.
      for (const char* key : f.keys)
        if (const auto* counter = a.energy->value<protocol::Scaled>(key))
          e.sample(addressLabel(address) + ",counter=\"" + key + "\"", kiloHoursInBaseUnits(*counter));
    }
  }

  e.family({"capctl_last_reading_timestamp_seconds", "gauge", "Unix time of the latest reading that came in whole."});
  for (const auto& [address, a] : addresses_)
    if (a.lastReading) {
      char value[32];
      // Fixed notation keeps the seconds and milliseconds; a format of six significant digits
      // would turn 1700000000 into 1.7e+09.
      std::snprintf(value, sizeof value, "%.3f", *a.lastReading);
      e.sample(addressLabel(address), value);
    }

  e.family({"capctl_requests_total", "counter", "Requests sent to the controller, retries included."});
  for (const auto& [address, a] : addresses_) e.sample(addressLabel(address), std::to_string(a.requests));

  e.family({"capctl_errors_total", "counter", "Requests that got no usable reply, by kind."});
  for (const auto& [address, a] : addresses_)
    for (Failure kind : kErrorKinds) {
      // Looked up with find because the store is const here; a kind that has not occurred reads as
      // 0.
      const auto it = a.errors.find(kind);
      e.sample(addressLabel(address) + ",kind=\"" + failureKey(kind) + "\"",
               std::to_string(it == a.errors.end() ? 0 : it->second));
    }
  return e.text();
}

}  // namespace cli
