// What a commissioning report holds: the readings, the step states, the energy counters, the
// harmonic spectra, the parameter set and the line's traffic, read over any transport with the
// window's catalogue and decoders.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/engineering_note.h"
#include "protocol/parameter_apply.h"
#include "protocol/response_stats.h"

namespace protocol {

struct CaptionedValue {
  std::string caption;  // "UA 电压"
  std::string text;     // as the window's display shows it: "230.4"
  std::string unit;     // "V"
};

// A line's traffic as the traffic monitor counts it, by its verdicts.
struct TrafficFigures {
  // What the figures cover, as the report's heading says it: "自串口打开以来".
  std::string scope;
  std::uint64_t requests = 0;
  std::uint64_t good = 0;
  std::uint64_t crcErrors = 0;
  std::uint64_t exceptions = 0;
  std::uint64_t mismatches = 0;  // address, function or a write's echo
  std::uint64_t shortOrPartial = 0;
  std::uint64_t noReply = 0;
  std::uint64_t unsolicited = 0;
  // The response times of the good replies.
  ResponseStats response;
};

struct TrendPoint {
  std::chrono::system_clock::time_point at;
  CyclicSample sample;
};

struct CommissioningData {
  std::string toolVersion;
  std::string time;  // local, "2026-01-31 14:05:09"
  std::string site;
  std::string operatorName;
  std::string port;  // "/dev/ttyUSB0 9600 none"
  int address = 0;

  std::vector<CaptionedValue> readings;  // the nine of the main face
  std::vector<bool> steps;               // 21, true when switched in
  std::vector<CaptionedValue> energy;    // the eight counters
  std::vector<Spectrum> harmonics;  // each named by its channel (list "UA" ...): [0] the THD
  std::optional<ParameterSet> parameters;
  TrafficFigures traffic;  // the caller's: the window's since the port opened, the reader's own
  std::vector<TrendPoint> trend;  // the last hour, oldest first; empty when none was kept
  std::vector<std::string> problems;  // the reads that failed, each one line
};

// The six spectra in the catalogue's order: the name, the catalogue row that reads it, the
// list box whose name the harmonic decoder takes.
struct HarmonicChannelRead {
  const char* name;    // "UA"
  const char* button;  // "RzBitBtn32"
  const char* list;    // "hwlist_a"
};
const std::vector<HarmonicChannelRead>& harmonicChannelReads();

// Reads the address: the measurement block, the energy counters, the six spectra, the
// parameters; a read that fails is named in `problems` and the others are still read.
// `traffic` is left to the caller, who counts the line's traffic where it passes.
void gatherCommissioningData(const Transact& transact, std::uint8_t address, CommissioningData& data);

}  // namespace protocol
