// The live model: repeatable by seed, frozen when asked, and a controller doing its job.
#include <gtest/gtest.h>

#include "sim/controller_model.h"
#include "sim/register_map.h"

namespace {

using namespace std::chrono_literals;

// Every register of every window, as a master would read them.
std::vector<std::uint16_t> snapshot(const sim::ControllerState& state) {
  // One vector serves all the reads, and its whole content is appended after each. This relies on
  // readRegisters replacing what regs held: an appending read would repeat the earlier blocks.
  std::vector<std::uint16_t> all, regs;
  for (const auto& b : sim::registerBlocks()) {
    EXPECT_EQ(sim::readRegisters(state, b.first, b.count, regs), sim::ModbusException::None);
    all.insert(all.end(), regs.begin(), regs.end());
  }
  return all;
}

TEST(ControllerModel, FrozenKeepsEveryValue) {
  sim::ControllerModel model(5, true);
  auto start = snapshot(model.state());
  model.advanceTo(std::chrono::duration_cast<std::chrono::milliseconds>(1h));
  // An hour of simulated time must leave every register as it was. The next check adds that the
  // seed has no say either: frozen models of seeds 5 and 6 read alike.
  EXPECT_EQ(snapshot(model.state()), start);
  EXPECT_EQ(snapshot(sim::ControllerModel(6, true).state()), start);
}

TEST(ControllerModel, ASeedRepeatsTheCourseWhenEverItIsLookedAt) {
  sim::ControllerModel often(42, false), once(42, false), other(43, false);
  for (auto t = 0ms; t < 600000ms; t += 777ms) often.advanceTo(t);
  // The loop's last look is at 772 * 777 = 599844 ms, so this call brings the model to the same
  // moment as the one that jumps there at once.
  often.advanceTo(600000ms);
  once.advanceTo(600000ms);
  other.advanceTo(600000ms);
  EXPECT_EQ(snapshot(often.state()), snapshot(once.state()));
  EXPECT_NE(snapshot(other.state()), snapshot(once.state()));
}

TEST(ControllerModel, LiveValuesMoveWithinReasonAndTheStepsFollowTheLoad) {
  sim::ControllerModel model(1, false);
  // This has to be a copy. A reference would follow the model, and every comparison below would
  // set a state against itself.
  auto previous = model.state();
  int switches = 0, inputChanges = 0, belowGoodPf = 0, samples = 0;
  double lowestCurrent = 1e9, highestCurrent = 0;
  // One look per control decision, for two simulated hours.
  const auto period = sim::ControllerModel::kTick * sim::ControllerModel::kTicksPerControl;
  for (auto t = period; t <= std::chrono::duration_cast<std::chrono::milliseconds>(2h); t += period) {
    model.advanceTo(t);
    const auto& s = model.state();
    int changed = 0;
    for (int n = 0; n < sim::kSteps; ++n) changed += s.steps[n] != previous.steps[n];
    // Samples lie one control period apart, so two changed steps would mean two switchings in a
    // single decision.
    ASSERT_LE(changed, 1) << "one step at a time, at " << t.count() << " ms";
    switches += changed;
    for (int i = 0; i < sim::kDigitalInputs; ++i) inputChanges += s.inputs[i] != previous.inputs[i];
    for (int ph = 0; ph < sim::kPhases; ++ph) {
      EXPECT_NEAR(s.voltage[ph], 230.0, 4.0);
      EXPECT_LE(s.powerFactor[ph], 1.0);
      lowestCurrent = std::min(lowestCurrent, s.current[ph]);
      highestCurrent = std::max(highestCurrent, s.current[ph]);
    }
    EXPECT_NEAR(s.frequency, 50.0, 0.1);
    EXPECT_GE(s.activeImport, previous.activeImport);
    EXPECT_GE(s.reactiveImport, previous.reactiveImport);
    belowGoodPf += s.totalPowerFactor() < 0.9;
    ++samples;
    previous = s;
  }
  EXPECT_GT(switches, 20);
  EXPECT_GT(inputChanges, 4);
  EXPECT_GT(highestCurrent - lowestCurrent, 20.0);
  // The division is by integers: at most one sample in twenty, rounded down, may fall below 0.9.
  EXPECT_LT(belowGoodPf, samples / 20) << "the controller keeps the power factor up";
  EXPECT_GT(model.state().activeImport, sim::ControllerModel(1, true).state().activeImport + 10);
}

}  // namespace
