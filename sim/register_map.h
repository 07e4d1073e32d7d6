// The controller's register map: the address windows and the one table of registers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/controller_model.h"

namespace sim {

// Modbus exception codes; None for a request that succeeded.
enum class ModbusException : std::uint8_t {
  None = 0,
  IllegalFunction = 1,
  IllegalDataAddress = 2,
  IllegalDataValue = 3,
  DeviceFailure = 4,
};

enum class Block {
  Measurement,
  Configuration,
  BasicPage,
  Energy,
  HarmonicsUA,
  HarmonicsUB,
  HarmonicsUC,
  HarmonicsIA,
  HarmonicsIB,
  HarmonicsIC,
};

enum class Access { ReadOnly, ReadWrite, ClearOnly };

// An address window. The controller's windows overlap (the configuration lies inside the
// measurement block), so a request picks its window by its start register alone: the window
// whose range first..lastStart holds it, and the request must end inside that window.
struct RegisterBlock {
  Block block;
  const char* name;
  std::uint16_t first;
  std::uint16_t count;
  std::uint16_t lastStart;
  Access access;
};

enum class Encoding {
  Unsigned16,
  Signed16,
  Signed32,  // two registers per value, high word first
  Raw16,     // the value is the register itself
};

// One quantity, or a run of like quantities (three phases, a spectrum) at consecutive
// addresses. Registers of a window that no field covers read as zero.
struct RegisterField {
  Block block;
  std::uint16_t address;
  int values;
  Encoding encoding;
  double scale;  // register = value x scale, rounded to the nearest integer and clamped
  const char* meaning;
  double (*value)(const ControllerState& state, int index);
};

std::span<const RegisterBlock> registerBlocks();
std::span<const RegisterField> registerFields();

// Registers a field takes.
int fieldWidth(const RegisterField& field);

// Holding registers from `start`, as a master reads them with function 03.
ModbusException readRegisters(const ControllerState& state, std::uint16_t start,
                              std::uint16_t count, std::vector<std::uint16_t>& out);

// Function 06 and 0x10. The configuration keeps what is written (0x0113 and 0x0114 always
// read zero); the energy counters accept only zeros, which clear all eight.
ModbusException writeRegisters(ControllerState& state, std::uint16_t start,
                               std::span<const std::uint16_t> values);

// The step registers' bit layout as the tool reads it.
std::uint16_t stepsRegister1to16(const std::array<bool, kSteps>& steps);
std::uint16_t stepsRegister17to21(const std::array<bool, kSteps>& steps);

}  // namespace sim
