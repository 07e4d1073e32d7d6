// The readings: which catalogue commands each sends, and what the window's decoders make of
// the replies, as named quantities with their units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/bus.h"
#include "cli/options.h"

namespace cli {

struct Quantity {
  enum class Kind { Number, Text, NumberList };
  std::string key;    // the CSV column and JSON member: "UA", "Ep_imp", "UA_3"
  std::string label;  // for the text format: "voltage UA"
  std::string value;  // the window's text: "230.4", "继电器方式", "1 2 3" for a list
  std::string unit;   // "V", "kWh", "" for none
  Kind kind = Kind::Number;
  std::string json;   // when set, JSON shows this literal instead: a parameter's number or key
};

struct Reading {
  ReadingChoice choice;
  std::vector<Quantity> quantities;
  const Quantity* find(const std::string& key) const;
};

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
