// The seven parameter writes ("写" on the parameter page): one validated pattern driven by a
// table of members.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "protocol/main_face.h"

namespace protocol {

// One member per write button; the window's RzBitBtn12Click ... RzBitBtn26Click each call
// writeParameters with theirs.
enum class WriteHandler {
  RzBitBtn12,  // PT1, PT2
  RzBitBtn17,  // CT1
  RzBitBtn18,  // CT2, CT3
  RzBitBtn19,  // automatic display interval
  RzBitBtn20,  // digital-output working mode
  RzBitBtn23,  // energy pulses
  RzBitBtn26,  // relays
};

// How an entry is read: its text through convertInteger, or its item index (-1 for none).
enum class EntryReading { Text, ItemIndex };

struct WriteEntry {
  const char* name;
  EntryReading reading;
};

// How a value sent is made from an entry's reading. PT1 is split in base 10000 (quotient
// and remainder truncate toward zero).
enum class ValueRule { AsRead, Quotient10000, Remainder10000 };

struct WriteValue {
  int entry;  // index into the member's entries
  ValueRule rule;
};

// A bound on one value sent: from..to inclusive, or, when oneOf is not empty, equal to one
// of its numbers.
struct WriteBound {
  int value;  // index into the member's values
  std::int32_t from;
  std::int32_t to;
  std::vector<std::int32_t> oneOf;
};

struct WriteMember {
  WriteHandler handler;
  const char* control;  // the "写" button
  std::vector<WriteEntry> entries;
  std::vector<WriteValue> values;
  std::vector<WriteBound> bounds;
  const char* message;  // for a conversion failure and a bound failure alike
  const char* prefix;   // function 0x10, first register, register count, byte count
};

const std::array<WriteMember, 7>& writeMembers();
const WriteMember& writeMember(WriteHandler handler);

// The member's command text from the entries, or the member's message when an entry does
// not convert or a value is out of bounds.
struct WriteCommand {
  std::string commandText;
};
struct WriteRefused {
  std::string message;
};
std::variant<WriteCommand, WriteRefused> composeWriteCommand(const settings::ParameterEntries& entries,
                                                             WriteHandler handler);

// The click of a write button: sendToChosenAddress with the composed text, or the member's
// message in the window's box and nothing sent.
void writeParameters(MainFace& face, WriteHandler handler);

}  // namespace protocol
