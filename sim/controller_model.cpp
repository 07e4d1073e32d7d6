// The simulated controller's load, compensation, counters and spectra over time.
#include "sim/controller_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The starting point, which is also what a frozen model shows. The steps are scattered so
// that a frozen reading exercises both bytes of the step registers.
constexpr std::array<double, kPhases> kNominalVoltage{230.4, 229.8, 231.1};
constexpr std::array<double, kPhases> kBaseLoad{24.0, 25.5, 23.2};  // kW per phase
constexpr std::array<double, kPhases> kBaseLoadPf{0.78, 0.76, 0.80};
constexpr std::array<int, 8> kInitialSteps{1, 2, 3, 8, 9, 16, 17, 21};

// Tool's entry defaults: PT1 220 (0, 220), PT2 220, CT1 5, relay mode, Ep_imp on both pulse
// outputs, width 2, constant 10, relays level with width 5, display every 5 s, CT2 and CT3 5.
constexpr std::array<std::uint16_t, kConfigRegisters> kInitialConfig{
    0, 220, 220, 5, 1, 0, 0, 2, 10, 0, 5, 0, 5, 5, 0, 0, 5, 5};

constexpr double kVoltageThirdHarmonic = 2.4;  // percent
constexpr double kCurrentThirdHarmonic = 14.0;
constexpr std::array<double, kPhases> kPhaseDistortion{1.0, 1.08, 0.94};

double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Odd orders dominate a rectifier load's spectrum; all orders fall with their number.
double harmonicShare(int order, double third) {
  return order % 2 ? third * 3.0 / order : third * 0.08 * 2.0 / order;
}

}  // namespace

double ControllerState::totalActivePower() const {
  return activePower[0] + activePower[1] + activePower[2];
}

double ControllerState::totalReactivePower() const {
  return reactivePower[0] + reactivePower[1] + reactivePower[2];
}

double ControllerState::totalApparentPower() const {
  return std::hypot(totalActivePower(), totalReactivePower());
}

double ControllerState::totalPowerFactor() const {
  double s = totalApparentPower();
  return s > 0 ? std::abs(totalActivePower()) / s : 1.0;
}

int ControllerState::stepsSwitchedIn() const {
  return static_cast<int>(std::count(steps.begin(), steps.end(), true));
}

void ControllerState::clearEnergy() {
  activeImport = activeExport = reactiveImport = reactiveExport = 0;
}

ControllerModel::ControllerModel(std::uint64_t seed, bool frozen) : frozen_(frozen), rng_(seed) {
  for (int n : kInitialSteps) state_.steps[n - 1] = true;
  lastSwitched_.fill(-1);
  state_.activeImport = 12345.6;
  state_.activeExport = 0.0;
  state_.reactiveImport = 4567.8;
  state_.reactiveExport = 321.0;
  state_.config = kInitialConfig;
  state_.inputs = {true, false, true, false};
  recompute();
}

void ControllerModel::advanceTo(std::chrono::milliseconds elapsed) {
  if (frozen_) return;
  std::int64_t target = elapsed / kTick;
  while (ticks_ < target) tick();
}

double ControllerModel::gauss(double sigma) {
  return std::normal_distribution<double>(0.0, sigma)(rng_);
}

void ControllerModel::tick() {
  ++ticks_;
  const double dt = std::chrono::duration<double>(kTick).count();

  // Slow mean-reverting drifts, with now and then a machine starting or stopping.
  loadLevel_ += 0.02 * (1.0 - loadLevel_) * dt + gauss(0.05 * std::sqrt(dt));
  if (std::uniform_real_distribution<double>(0, 1)(rng_) < 0.002)
    loadLevel_ += std::uniform_real_distribution<double>(-0.25, 0.25)(rng_);
  loadLevel_ = clamp(loadLevel_, 0.3, 1.6);
  pfDrift_ = clamp(pfDrift_ - 0.02 * pfDrift_ * dt + gauss(0.01 * std::sqrt(dt)), -0.1, 0.12);
  for (auto& v : voltageNoise_) v = clamp(v - 0.5 * v * dt + gauss(0.3 * std::sqrt(dt)), -1.5, 1.5);
  frequencyNoise_ = clamp(frequencyNoise_ - 0.5 * frequencyNoise_ * dt + gauss(0.01 * std::sqrt(dt)),
                          -0.05, 0.05);
  for (auto& input : state_.inputs)
    if (std::uniform_real_distribution<double>(0, 1)(rng_) < 0.002) input = !input;

  // The controller acts on what it measured at the previous tick.
  if (ticks_ % kTicksPerControl == 0) controlSteps();
  recompute();
  for (auto& spectrum : state_.harmonics) {
    double sumSquares = 0;
    for (int k = 1; k < kSpectrumValues; ++k) {
      spectrum[k] = std::max(0.0, spectrum[k] * (1.0 + gauss(0.03)));
      sumSquares += spectrum[k] * spectrum[k];
    }
    spectrum[0] = std::sqrt(sumSquares);
  }


  const double hours = dt / 3600.0;
  double p = state_.totalActivePower(), q = state_.totalReactivePower();
  (p >= 0 ? state_.activeImport : state_.activeExport) += std::abs(p) * hours;
  (q >= 0 ? state_.reactiveImport : state_.reactiveExport) += std::abs(q) * hours;
}

// One step at a time: in while the load is lagging below target by more than half a step's
// worth, out when the bank overcompensates by more than half a step.
void ControllerModel::controlSteps() {
  double q = state_.totalReactivePower();
  bool wantIn = state_.totalPowerFactor() < state_.targetPowerFactor && q > 0.5 * kStepKvar;
  bool wantOut = q < -0.5 * kStepKvar;
  if (!wantIn && !wantOut) return;
  int chosen = -1;
  for (int n = 0; n < kSteps; ++n) {
    if (state_.steps[n] == wantIn) continue;
    if (chosen < 0 || lastSwitched_[n] < lastSwitched_[chosen]) chosen = n;
  }
  if (chosen < 0) return;
  state_.steps[chosen] = wantIn;
  lastSwitched_[chosen] = ticks_;
}

void ControllerModel::recompute() {
  double bankPerPhase = state_.stepsSwitchedIn() * kStepKvar / kPhases;
  for (int ph = 0; ph < kPhases; ++ph) {
    double u = kNominalVoltage[ph] + voltageNoise_[ph];
    double p = kBaseLoad[ph] * loadLevel_;
    double loadPf = clamp(kBaseLoadPf[ph] + pfDrift_, 0.6, 0.99);
    double q = p * std::tan(std::acos(loadPf)) - bankPerPhase;
    double s = std::hypot(p, q);
    state_.voltage[ph] = u;
    state_.activePower[ph] = p;
    state_.reactivePower[ph] = q;
    state_.powerFactor[ph] = s > 0 ? p / s : 1.0;
    state_.current[ph] = s * 1000.0 / u;
  }
  state_.frequency = 50.0 + frequencyNoise_;

  // Lighter loads distort relatively more.
  double currentScale = 1.0 / std::sqrt(loadLevel_);
  for (int h = 0; h < kSpectra; ++h) {
    int ph = h % kPhases;
    double third = h < kPhases ? kVoltageThirdHarmonic : kCurrentThirdHarmonic * currentScale;
    auto& spectrum = state_.harmonics[h];
    double sumSquares = 0;
    for (int k = 1; k < kSpectrumValues; ++k) {
      spectrum[k] = harmonicShare(k + 1, third) * kPhaseDistortion[ph];
      sumSquares += spectrum[k] * spectrum[k];
    }
    spectrum[0] = std::sqrt(sumSquares);
  }
}

}  // namespace sim
