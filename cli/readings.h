// The readings: which catalogue commands each sends, and what the window's decoders make of
// the replies, as named quantities with their units.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/bus.h"
#include "cli/options.h"
#include "protocol/block_values.h"
#include "protocol/parameter_set.h"

namespace cli {

struct Quantity {
  // What the text was made from, which JSON and the exposition take: a number with its scale,
  // the steps switched in, an output's or input's state (on when true), a parameter's value.
  using Value = std::variant<protocol::Scaled, protocol::StepSet, bool, protocol::ParameterValue>;
  std::string key;    // the CSV column and JSON member: "UA", "Ep_imp", "UA_3"
  std::string label;  // for the text format: "voltage UA"
  std::string text;   // the window's text: "230.4", "继电器方式", "1 2 3" for the steps
  std::string unit;   // "V", "kWh", "" for none
  Value value;
};

struct Reading {
  ReadingChoice choice;
  std::vector<Quantity> quantities;
  const Quantity* find(const std::string& key) const;
  // The value of `key` when it is there and a T.
  template <class T>
  const T* value(const std::string& key) const {
    const Quantity* q = find(key);
    return q ? std::get_if<T>(&q->value) : nullptr;
  }
};

// An output's or input's state in the text and JSON formats.
const char* stateText(bool on);
// The numbers of the steps in the set, from 1 up.
std::vector<int> stepNumbers(const protocol::StepSet& steps);

// The command texts a reading sends, in order, one reply each.
std::vector<std::string> readingCommands(const ReadingChoice& choice);

// The reading from its replies (in the order of readingCommands), decoded by the window's
// decoders. A reply that lacks a value the reading shows gives no reading: `problem` says.
struct Decoded {
  Reading reading;
  std::string problem;
};
Decoded decodeReading(const ReadingChoice& choice, const std::vector<Bytes>& replies);

// "measure", "harmonics UA", "harmonics all".
std::string readingTitle(const ReadingChoice& choice);

// Sends a reading's requests to one address and decodes them; the first failed
// transaction ends it.
struct ReadOutcome {
  Reading reading;
  Transaction failed;  // failure None when the reading came in whole
};
ReadOutcome readFrom(SerialBus& bus, std::uint8_t address, const ReadingChoice& choice);

}  // namespace cli
