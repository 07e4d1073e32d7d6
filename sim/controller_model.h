// The simulated controller: a three-phase load, 21 capacitor steps switched toward a target
// power factor, energy counters, harmonic spectra, digital inputs and outputs, configuration.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace sim {

constexpr int kPhases = 3;
constexpr int kSteps = 21;
constexpr int kSpectra = 6;           // UA, UB, UC, IA, IB, IC
constexpr int kSpectrumValues = 30;   // total, then orders 2 to 30
constexpr int kConfigRegisters = 18;  // 0x0105 to 0x0116
constexpr int kDigitalOutputs = 4;
constexpr int kDigitalInputs = 4;

// Everything the registers show, in engineering units.
struct ControllerState {
  std::array<double, kPhases> voltage{};        // V
  std::array<double, kPhases> current{};        // A
  std::array<double, kPhases> powerFactor{};    // 0..1, without sign
  std::array<double, kPhases> activePower{};    // kW
  std::array<double, kPhases> reactivePower{};  // kvar, positive inductive
  double frequency = 50.0;                      // Hz
  double targetPowerFactor = 0.95;
  std::array<bool, kSteps> steps{};  // step n at index n-1; true = switched in

  // Energy in kWh and kvarh; the totals and net values are derived from these four.
  double activeImport = 0, activeExport = 0, reactiveImport = 0, reactiveExport = 0;

  // Per spectrum: [0] total harmonic distortion, [k] order k+1; percent of the fundamental.
  std::array<std::array<double, kSpectrumValues>, kSpectra> harmonics{};

  std::array<std::uint16_t, kConfigRegisters> config{};  // raw register values
  std::array<bool, kDigitalOutputs> outputs{};
  std::array<bool, kDigitalInputs> inputs{};

  double totalActivePower() const;
  double totalReactivePower() const;
  double totalApparentPower() const;
  double totalPowerFactor() const;
  int stepsSwitchedIn() const;
  void clearEnergy();
};

// Reactive power of one capacitor step, all three phases together.
constexpr double kStepKvar = 5.0;

// Time only moves when advanceTo is called, in fixed ticks from the model's own start, so a
// seed gives the same course of values whatever the moments at which a master looks.
class ControllerModel {
 public:
  static constexpr std::chrono::milliseconds kTick{100};
  static constexpr int kTicksPerControl = 20;  // the controller decides once per 2 s

  // A frozen model keeps its starting state: the same for every seed.
  ControllerModel(std::uint64_t seed, bool frozen);

  // Runs the model up to `elapsed` since its start; does nothing when frozen.
  void advanceTo(std::chrono::milliseconds elapsed);

  const ControllerState& state() const { return state_; }
  ControllerState& state() { return state_; }
  bool frozen() const { return frozen_; }

 private:
  void tick();
  void controlSteps();
  void recompute();
  double gauss(double sigma);

  bool frozen_;
  std::mt19937_64 rng_;
  std::int64_t ticks_ = 0;

  // The load before compensation.
  double loadLevel_ = 1.0;
  double pfDrift_ = 0.0;
  std::array<double, kPhases> voltageNoise_{};
  double frequencyNoise_ = 0.0;
  // Tick of each step's last switching: the controller rotates its steps, taking the one
  // that has rested longest, so that they wear evenly.
  std::array<std::int64_t, kSteps> lastSwitched_{};

  ControllerState state_;
};

}  // namespace sim
