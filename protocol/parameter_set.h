// Parameter sets: every parameter the write table covers, as numbers and stable keys, read
// from and checked by the parameter page's entries and write family, kept in files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/decoders.h"
#include "settings/meter_settings.h"

namespace protocol {

// How a parameter's value is told: a number (a text entry), the item index as a number (the
// display interval: its item n is n seconds, item 0 manual), or the item's stable key.
enum class ParameterKind { Number, Index, Enum };

struct ParameterDefinition {
  const char* key;    // in files and in capctl-read's JSON: "PT1", "mode"
  const char* entry;  // the parameter page's entry: "Cbox_105"
  const char* name;   // its label as the window shows it: "PT1："
  const char* label;  // capctl-read's text format: "relay 1 mode"
  const char* unit;   // "V", "x 20 ms", "" for none
  const char* shownUnit;  // beside the window's entry: "* 20 ms", "* 10 脉冲数/kWh"
  ParameterKind kind;
  std::vector<const char*> keys;  // Enum: one per list item, in the list's order
};

// The fifteen parameters in the parameter page's order.
const std::vector<ParameterDefinition>& parameterDefinitions();
const ParameterDefinition* parameterDefinition(std::string_view key);

struct ParameterValue {
  std::string key;
  // The number; for Index and Enum the list item's index. Wide enough for any number a
  // file may hold, so that a value out of range reaches the write checks as it is.
  std::int64_t value = 0;
  std::vector<std::uint16_t> registers;  // as the controller gave them; empty when unknown
};

struct ParameterSet {
  std::vector<ParameterValue> values;  // one per definition, in their order
  const ParameterValue* find(std::string_view key) const;
};

// The value's text for the file and the JSON reading: the number, or the item's key (the
// number when the index names no item).
std::string valueKey(const ParameterDefinition& definition, std::int64_t value);
// The value as the window's entry shows it: "35000", "继电器方式", "手动".
std::string entryTextOf(const ParameterDefinition& definition, std::int64_t value);

// The parameter page's entries without a window: what an entry was given, or its initial
// text; the item index follows the text as typing makes it.
class TextEntries : public settings::ParameterEntries {
 public:
  std::string entryText(const std::string& name) const override;
  int entryItemIndex(const std::string& name) const override;
  void setEntryText(const std::string& name, const std::string& text) override;
  void setRzPageControl3Page(int) override {}

 private:
  std::vector<std::pair<std::string, std::string>> texts_;
};

void fillEntries(const ParameterSet& set, settings::ParameterEntries& entries);
// The set the entries show; the first entry whose text is no number nor item of its list
// gives its write member's message instead.
std::variant<ParameterSet, std::string> setFromEntries(const settings::ParameterEntries& entries);

// The parameters that an answer to a parameter read from `startRegister` holds whole, in
// register order, through the one register reader: a number as the controller holds it (PT1
// joined from its quotient and remainder of 10000), a list entry's value as its item index
// (kept when the list has no such item), each with the registers it came in.
std::vector<ParameterValue> readParameterValues(const Bytes& response, int startRegister);

// The parameter page's reads (their 读 buttons' catalogue rows), in the order of its entries.
const std::vector<std::string>& parameterReadCommands();
// The set from the answers to parameterReadCommands, in their order, read as the page's
// decoder reads them, with the registers as they came; an answer that lacks a parameter gives
// nothing.
std::optional<ParameterSet> setFromReplies(const std::vector<Bytes>& replies);

// The write members' command texts that would make the controller hold the set, in the
// table's order, each checked by the window's write checks; or the first refusal's message
// ("PT参数输入有误！") when one refuses, and then nothing is to be sent.
struct PlannedWrite {
  const char* control;  // the write button
  std::string commandText;
  std::vector<std::string> keys;  // the parameters it writes
};
std::variant<std::vector<PlannedWrite>, std::string> planSetWrites(const ParameterSet& set);

// What the write checks say of the entries' texts, each member as its "写" would send it once
// its entries' texts were typed (the item index following the text): the first refusal's
// message, or nothing when every member passes. 保存参数 keeps only what this passes.
std::optional<std::string> refusalOfEntries(const settings::ParameterEntries& entries);

// The keys whose values differ, in definition order.
std::vector<std::string> differingKeys(const ParameterSet& a, const ParameterSet& b);

// A parameter file: the set and where it came from.
inline constexpr const char* kParameterFileSchema = "capctl-parameter-set";
inline constexpr int kParameterFileVersion = 1;
inline constexpr std::uintmax_t kParameterFileMaxBytes = 1 << 20;

struct ParameterFile {
  std::string toolVersion;  // "capctl-commtest 1.4.0"
  std::string time;         // ISO-8601 with its offset
  std::string port;
  int baud = 0;
  std::string parity;
  int address = 0;
  ParameterSet set;
};

std::string encodeParameterFile(const ParameterFile& file);
// The file from its text, or a message that says what is wrong with it.
std::variant<ParameterFile, std::string> decodeParameterFile(std::string_view text);
// Reads and decodes the file at `path`; a file larger than kParameterFileMaxBytes is refused
// before it is read.
std::variant<ParameterFile, std::string> loadParameterFile(const std::string& path);

// "<address>-<YYYYMMDD-HHMMSS>.capctl.json" for a set read now (local time).
std::string parameterFileName(int address, std::int64_t unixSeconds);

}  // namespace protocol
