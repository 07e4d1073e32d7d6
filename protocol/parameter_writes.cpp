// The write family's table and its one validated pattern.
#include "protocol/parameter_writes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "link/frame_text.h"
#include "protocol/text_format.h"

namespace protocol {

namespace {

// Turns the entries behind a write button into the text of a register-write command, or into that
// button's refusal message. Each table row drives the same four stages in composeWriteCommand:
// read the entries, derive the values, check the bounds, append the bytes. Indexes tie the stages
// together: a value points at an entry and a bound points at a value, so reordering one list means
// renumbering the next. The register count and byte count in a prefix are fixed text, not
// computed, and have to match the row's number of values, two bytes each.
constexpr std::int32_t Unbounded = std::numeric_limits<std::int32_t>::max();
using R = EntryReading;
using V = ValueRule;

// Built once on the first call and kept for the life of the process, so the span and references
// handed out by writeMembers and writeMember stay valid.
const std::vector<WriteMember>& table() {
  static const std::vector<WriteMember> members{
      {"RzBitBtn12",
       {{"Cbox_105", R::Text}, {"Cbox_107", R::Text}},
       {{0, V::Quotient10000}, {0, V::Remainder10000}, {1, V::AsRead}},
       {{0, 0, 220, {}}, {1, 0, Unbounded, {}}, {2, 0, 0, {100, 220, 380}}},
       "PT参数输入有误！", "10 01 05 00 03 06"},
      {"RzBitBtn17",
       {{"Cbox_108", R::Text}},
       {{0, V::AsRead}},
       {{0, 5, 6000, {}}},
       "CT参数输入有误！", "10 01 08 00 01 02"},
      {"RzBitBtn18",
       {{"Cbox_115", R::Text}, {"Cbox_116", R::Text}},
       {{0, V::AsRead}, {1, V::AsRead}},
       {{0, 5, 6000, {}}, {1, 5, 6000, {}}},
       "CT参数输入有误！", "10 01 15 00 02 04"},
      // An item index is never below -1, so "not -1" is the range from 0.
      {"RzBitBtn19",
       {{"Cbox_112", R::ItemIndex}},
       {{0, V::AsRead}},
       {{0, 0, Unbounded, {}}},
       "自动显示参数输入有误！", "10 01 12 00 01 02"},
      {"RzBitBtn20",
       {{"Cbox_109", R::ItemIndex}},
       {{0, V::AsRead}},
       {{0, 0, Unbounded, {}}},
       "DO工作方式参数输入有误！", "10 01 09 00 01 02"},
      {"RzBitBtn23",
       {{"Cbox_10A", R::ItemIndex}, {"Cbox_10B", R::ItemIndex}, {"Cbox_10C", R::Text}, {"Cbox_10D", R::Text}},
       {{0, V::AsRead}, {1, V::AsRead}, {2, V::AsRead}, {3, V::AsRead}},
       {{0, 0, 8, {}}, {1, 0, 8, {}}, {2, 1, 100, {}}, {3, 1, 6000, {}}},
       "电度脉冲参数输入有误！", "10 01 0A 00 04 08"},
      // Relay 2's width stops at 40 although its list offers what relay 1's does.
      {"RzBitBtn26",
       {{"Cbox_10E", R::ItemIndex}, {"Cbox_10F", R::Text}, {"Cbox_110", R::ItemIndex}, {"Cbox_111", R::Text}},
       {{0, V::AsRead}, {1, V::AsRead}, {2, V::AsRead}, {3, V::AsRead}},
       {{0, 0, 2, {}}, {1, 1, 600, {}}, {2, 0, 2, {}}, {3, 1, 40, {}}},
       "继电器参数输入有误！", "10 01 0E 00 04 08"},
  };
  return members;
}

// A reading of 35000 splits into 3 and 5000. A reading of -5 splits into 0 and -5: the quotient
// passes its bound of 0 to 220, and it is the remainder's lower bound of 0 that refuses it.
std::int32_t applyRule(std::int32_t reading, ValueRule rule) {
  switch (rule) {
    case ValueRule::Quotient10000: return reading / 10000;
    case ValueRule::Remainder10000: return reading % 10000;
    case ValueRule::AsRead: break;
  }
  return reading;
}

bool withinBound(std::int32_t value, const WriteBound& bound) {
  // A non-empty list overrides from and to, which are both 0 in such a row and would otherwise
  // admit only 0.
  if (!bound.oneOf.empty()) return std::find(bound.oneOf.begin(), bound.oneOf.end(), value) != bound.oneOf.end();
  return value >= bound.from && value <= bound.to;
}

}  // namespace

std::span<const WriteMember> writeMembers() { return table(); }

const WriteMember& writeMember(std::string_view control) {
  for (const WriteMember& member : table())
    if (member.control == control) return member;
  throw std::invalid_argument("no write member for " + std::string(control));
}

std::variant<WriteCommand, WriteRefused> composeWriteCommand(const settings::ParameterEntries& entries,
                                                             std::string_view control) {
  return composeWriteCommand(entries, writeMember(control));
}

std::variant<WriteCommand, WriteRefused> composeWriteCommand(const settings::ParameterEntries& entries,
                                                             const WriteMember& member) {
  std::vector<std::int32_t> readings;
  for (const WriteEntry& entry : member.entries) {
    if (entry.reading == EntryReading::ItemIndex) {
      // No choice comes through as -1 and is not refused here; the lower bound of 0 does that
      // later.
      readings.push_back(entries.entryItemIndex(entry.name));
      continue;
    }
    const std::optional<std::int32_t> number = convertInteger(entries.entryText(entry.name));
    if (!number) return WriteRefused{member.message};
    readings.push_back(*number);
  }

  std::vector<std::int32_t> values;
  for (const WriteValue& value : member.values) values.push_back(applyRule(readings.at(value.entry), value.rule));
  // Bounds apply to the derived values, not to the readings, and all of them pass before any text
  // is built.
  for (const WriteBound& bound : member.bounds)
    if (!withinBound(values.at(bound.value), bound)) return WriteRefused{member.message};

  std::string text = member.prefix;
  // Values go out in row order, high byte first, one register each: 6000 is 0x1770, so 0x17
  // precedes 0x70.
  for (std::int32_t value : values) {
    commlink::FormatFrameText(text, static_cast<std::uint8_t>((value >> 8) & 0xFF));
    commlink::FormatFrameText(text, static_cast<std::uint8_t>(value & 0xFF));
  }
  return WriteCommand{text};
}

}  // namespace protocol
