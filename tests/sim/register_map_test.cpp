// The register map: which window a start register picks, the step bits, writes that stay.
#include <gtest/gtest.h>

#include <numeric>

#include "sim/register_map.h"

namespace {

using sim::ModbusException;

// One read of count registers from start. Where windows overlap, start alone decides: 53 registers
// from 0x0100 run through 0x0134, right across the configuration window, and are allowed, while 19
// from 0x0105 are refused.
struct WindowCase {
  const char* name;
  std::uint16_t start, count;
  ModbusException result;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const WindowCase kWindows[] = {
  {"MeasurementWhole",            0x0100, 53, ModbusException::None},
  {"MeasurementPastItsEnd",       0x0100, 54, ModbusException::IllegalDataAddress},
  {"MeasurementFromItsLastStart", 0x0104, 49, ModbusException::None},
  {"ConfigurationWhole",          0x0105, 18, ModbusException::None},
  {"ConfigurationPastItsEnd",     0x0105, 19, ModbusException::IllegalDataAddress},
  {"ConfigurationLastRegister",   0x0116,  1, ModbusException::None},
  {"BetweenConfigurationAndPage", 0x0117,  1, ModbusException::IllegalDataAddress},
  {"StepRegistersOnTheirOwn",     0x0133,  2, ModbusException::None},
  {"BasicPageWhole",              0x0130, 36, ModbusException::None},
  {"BasicPagePastItsEnd",         0x0130, 37, ModbusException::IllegalDataAddress},
  {"BetweenPageAndEnergy",        0x0154,  1, ModbusException::IllegalDataAddress},
  {"EnergyWhole",                 0x0156, 16, ModbusException::None},
  {"EnergyPastItsEnd",            0x0156, 17, ModbusException::IllegalDataAddress},
  {"HarmonicsUAWhole",            0x0200, 30, ModbusException::None},
  {"HarmonicsUAPastItsEnd",       0x0201, 30, ModbusException::IllegalDataAddress},
  {"HarmonicsICWhole",            0x0400, 30, ModbusException::None},
  {"BetweenHarmonicBlocks",       0x0300,  1, ModbusException::IllegalDataAddress},
  {"BelowTheMap",                 0x0000,  1, ModbusException::IllegalDataAddress},
  {"TopOfTheAddressSpace",        0xFFFF,  1, ModbusException::IllegalDataAddress},
};
// clang-format on

class ReadWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ReadWindow, IsChosenByTheStartRegister) {
  sim::ControllerModel model(1, true);
  std::vector<std::uint16_t> regs;
  EXPECT_EQ(sim::readRegisters(model.state(), GetParam().start, GetParam().count, regs),
            GetParam().result);
  // The size is checked for granted reads only; for refused ones the test makes no demand on what
  // regs holds.
  if (GetParam().result == ModbusException::None) {
    EXPECT_EQ(regs.size(), GetParam().count);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadWindow, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterMap, OverlappingAddressesDependOnTheStart) {
  sim::ControllerModel model(1, true);
  std::vector<std::uint16_t> measurement, configuration;
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0100, 6, measurement), ModbusException::None);
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0105, 1, configuration), ModbusException::None);
  // The sixth register from 0x0100 is 0x0105, the same address as the read of one register above,
  // yet it holds a voltage in tenths: 230.4 V would read 2304.
  EXPECT_EQ(measurement[5], std::lround(model.state().voltage[2] * 10));  // UC
  EXPECT_EQ(configuration[0], 0);  // PT1 div 10000 of PT1 220
}

TEST(RegisterMap, FieldsLieInsideTheirWindowsWithoutOverlap) {
  for (const auto& b : sim::registerBlocks()) {
    // One counter for each register of the window, indexed by the distance from its first address.
    std::vector<int> owner(b.count, 0);
    for (const auto& f : sim::registerFields()) {
      // Fields are matched by block and not by address, since windows share addresses: 0x0105
      // belongs to both the measurement and the configuration window.
      if (f.block != b.block) continue;
      // Together with the next line this keeps the index into owner within range, which is why
      // both are assertions that end the test.
      ASSERT_GE(f.address, b.first) << f.meaning;
      ASSERT_LE(f.address + sim::fieldWidth(f), b.first + b.count) << f.meaning;
      // The increment yields the old count, so the first field to claim a register sees 0 and a
      // second one sees 1 and fails.
      for (int i = 0; i < sim::fieldWidth(f); ++i) EXPECT_EQ(owner[f.address - b.first + i]++, 0) << f.meaning;
    }
  }
}

struct StepCase {
  // Counted from 1, unlike the index into the state's steps.
  int step;
  std::uint16_t register51, register52;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << "Step" << c.step; }

// The tool reads steps 1-8 from the high byte of 0x0133 (bit 8 = step 1), steps 9-16 from
// its low byte (bit 0 = step 9), steps 17-21 from bits 8-12 of 0x0134.
const StepCase kStepBits[] = {
    {1, 0x0100, 0}, {8, 0x8000, 0}, {9, 0x0001, 0}, {16, 0x0080, 0}, {17, 0, 0x0100}, {21, 0, 0x1000},
};

class StepBit : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepBit, SitsWhereTheToolReadsIt) {
  sim::ControllerModel model(1, true);
  // The model starts with steps of its own, so all are cleared first; otherwise their bits would
  // mix with the one under test.
  model.state().steps.fill(false);
  model.state().steps[GetParam().step - 1] = true;
  std::vector<std::uint16_t> regs;
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0100, 53, regs), ModbusException::None);
  // Index 51 from 0x0100 is register 0x0133 and index 52 is 0x0134. Step 9 gives 0x0001 in the
  // first, and step 17 gives 0x0100 in the second.
  EXPECT_EQ(regs[51], GetParam().register51);
  EXPECT_EQ(regs[52], GetParam().register52);
}

INSTANTIATE_TEST_SUITE_P(Table, StepBit, ::testing::ValuesIn(kStepBits),
                         [](const auto& info) { return "Step" + std::to_string(info.param.step); });

TEST(RegisterMap, ConfigurationKeepsWritesExceptTheTwoUnkeptRegisters) {
  sim::ControllerModel model(1, true);
  std::vector<std::uint16_t> written(18);
  // The values 100 to 117 are distinct and none is zero, so a shifted register or a lost write
  // shows.
  std::iota(written.begin(), written.end(), 100);
  ASSERT_EQ(sim::writeRegisters(model.state(), 0x0105, written), ModbusException::None);
  std::vector<std::uint16_t> read;
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0105, 18, read), ModbusException::None);
  auto expected = written;
  // Offsets 14 and 15: the values 114 and 115 are accepted without an exception but read back as
  // 0.
  expected[0x0113 - 0x0105] = expected[0x0114 - 0x0105] = 0;
  EXPECT_EQ(read, expected);
}

TEST(RegisterMap, EnergyAcceptsOnlyTheClear) {
  sim::ControllerModel model(1, true);
  std::vector<std::uint16_t> before, after;
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0156, 16, before), ModbusException::None);
  // The leading zero is a valid clear on its own. Comparing the whole window afterwards shows that
  // the refused write did not carry out that part either.
  std::vector<std::uint16_t> one{0, 1};
  EXPECT_EQ(sim::writeRegisters(model.state(), 0x0156, one), ModbusException::IllegalDataValue);
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0156, 16, after), ModbusException::None);
  EXPECT_EQ(after, before);

  std::vector<std::uint16_t> zeros(16, 0);
  EXPECT_EQ(sim::writeRegisters(model.state(), 0x0156, zeros), ModbusException::None);
  ASSERT_EQ(sim::readRegisters(model.state(), 0x0156, 16, after), ModbusException::None);
  EXPECT_EQ(after, zeros);
}

TEST(RegisterMap, ReadOnlyWindowsRefuseWrites) {
  sim::ControllerModel model(1, true);
  std::vector<std::uint16_t> v{1};
  // 0x0104 is the last address before the writable configuration window, and 0x0000 lies in no
  // window. Read-only and unmapped starts get the same exception.
  for (std::uint16_t start : {0x0100, 0x0104, 0x0130, 0x0200, 0x0400, 0x0000})
    EXPECT_EQ(sim::writeRegisters(model.state(), start, v), ModbusException::IllegalDataAddress)
        << std::hex << start;
}

}  // namespace
