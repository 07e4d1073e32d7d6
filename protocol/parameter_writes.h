// The seven parameter writes ("写" on the parameter page): one validated pattern driven by a
// table of members.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/main_face.h"

namespace protocol {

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

// One member per write button. The window binds every member to the button of that name, so
// a new write is one member here and its button on the page.
struct WriteMember {
  const char* control;  // the "写" button
  std::vector<WriteEntry> entries;
  std::vector<WriteValue> values;
  std::vector<WriteBound> bounds;
  const char* message;  // for a conversion failure and a bound failure alike
  const char* prefix;   // function 0x10, first register, register count, byte count
};

std::span<const WriteMember> writeMembers();
// The member of this button; std::invalid_argument for a name no member has.
const WriteMember& writeMember(std::string_view control);

// The member's command text from the entries, or the member's message when an entry does
// not convert or a value is out of bounds.
struct WriteCommand {
  std::string commandText;
};
struct WriteRefused {
  std::string message;
};
std::variant<WriteCommand, WriteRefused> composeWriteCommand(const settings::ParameterEntries& entries,
                                                             const WriteMember& member);
std::variant<WriteCommand, WriteRefused> composeWriteCommand(const settings::ParameterEntries& entries,
                                                             std::string_view control);

}  // namespace protocol
