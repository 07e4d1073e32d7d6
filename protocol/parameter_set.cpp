// The parameter set's table, its way through the entries and the write family, and its file.
#include "protocol/parameter_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/catalogue.h"
#include "protocol/page_decoders.h"
#include "protocol/parameter_writes.h"
#include "protocol/text_format.h"

namespace protocol {

namespace {

using K = ParameterKind;
using Json = nlohmann::ordered_json;

std::string parameterPath(const std::string& key) { return "parameters." + key; }

}  // namespace

// The row order becomes the order of the sets built from entries, replies and files. It follows
// the page, not the registers: CT2 (Cbox_115) stands before the interval (Cbox_112). Parameter
// files store `key`, so renaming one makes existing files fail to decode.
const std::vector<ParameterDefinition>& parameterDefinitions() {
  // A name's position is the number the controller holds: "Ep_imp" is 0 and "none" is 8, so an
  // insertion or a swap would make the same name write a different number.
  static const std::vector<const char*> energy = {"Ep_imp",   "Ep_exp", "Eq_imp",   "Eq_exp", "Ep_total",
                                                  "Ep_net",   "Eq_total", "Eq_net", "none"};
  static const std::vector<const char*> relay = {"level", "pulse"};
  static const std::vector<ParameterDefinition> table = {
      {"PT1", "Cbox_105", "PT1：", "PT1", "V", "V", K::Number, {}},
      {"PT2", "Cbox_107", "PT2：", "PT2", "V", "V", K::Number, {}},
      {"CT1", "Cbox_108", "CT1：", "CT1", "A", "A", K::Number, {}},
      {"CT2", "Cbox_115", "CT2：", "CT2", "A", "A", K::Number, {}},
      {"CT3", "Cbox_116", "CT3：", "CT3", "A", "A", K::Number, {}},
      {"interval", "Cbox_112", "显示间隔(秒)：", "display interval", "s", "", K::Index, {}},
      {"mode", "Cbox_109", "工作方式：", "working mode", "", "", K::Enum, {"energy", "relay"}},
      {"DO1_energy", "Cbox_10A", "DO1脉冲口输出电度量：", "DO1 pulses", "", "", K::Enum, energy},
      {"DO2_energy", "Cbox_10B", "DO2脉冲口输出电度量：", "DO2 pulses", "", "", K::Enum, energy},
      {"pulse_width", "Cbox_10C", "DO电度脉冲宽度：", "pulse width", "x 20 ms", "* 20 ms", K::Number, {}},
      {"pulse_constant", "Cbox_10D", "DO电度脉冲常数：", "pulse constant", "x 10 pulses/kWh", "* 10 脉冲数/kWh", K::Number, {}},
      {"relay1_mode", "Cbox_10E", "继电器1工作方式：", "relay 1 mode", "", "", K::Enum, relay},
      {"relay1_width", "Cbox_10F", "继电器1脉冲宽度：", "relay 1 pulse width", "x 50 ms", "* 50 ms", K::Number, {}},
      {"relay2_mode", "Cbox_110", "继电器2工作方式：", "relay 2 mode", "", "", K::Enum, relay},
      {"relay2_width", "Cbox_111", "继电器2脉冲宽度：", "relay 2 pulse width", "x 50 ms", "* 50 ms", K::Number, {}},
  };
  return table;
}

const ParameterDefinition* parameterDefinition(std::string_view key) {
  for (const ParameterDefinition& d : parameterDefinitions())
    if (key == d.key) return &d;
  return nullptr;
}

// The pointer goes into `values`, so it holds only until that vector is changed. Null when the set
// has no such key.
const ParameterValue* ParameterSet::find(std::string_view key) const {
  for (const ParameterValue& v : values)
    if (v.key == key) return &v;
  return nullptr;
}

// Only Enum values have a key: for "mode", 1 gives "relay", while 7 is past its two keys and gives
// "7". An Index value such as the interval stays a number.
std::string valueKey(const ParameterDefinition& definition, std::int64_t value) {
  if (definition.kind == K::Enum && value >= 0 && static_cast<std::size_t>(value) < definition.keys.size())
    return definition.keys[static_cast<std::size_t>(value)];
  return std::to_string(value);
}

std::string entryTextOf(const ParameterDefinition& definition, std::int64_t value) {
  // Index and Enum both take the item text from the page's list. An index outside the list falls
  // through to its digits, the form valueOfText accepts when no item matches.
  if (definition.kind != K::Number) {
    const auto& items = settings::parameterEntryDefinition(definition.entry).items;
    if (value >= 0 && static_cast<std::size_t>(value) < items.size()) return items[static_cast<std::size_t>(value)];
  }
  return std::to_string(value);
}

std::string TextEntries::entryText(const std::string& name) const {
  for (const auto& [entry, text] : texts_)
    if (entry == name) return text;
  return settings::parameterEntryDefinition(name).defaultText;
}

int TextEntries::entryItemIndex(const std::string& name) const {
  return settings::itemIndexForText(settings::parameterEntryDefinition(name).items, entryText(name));
}

// Replaces in place, so a name occurs at most once in `texts_` and entryText's first match is the
// latest text.
void TextEntries::setEntryText(const std::string& name, const std::string& text) {
  for (auto& [entry, old] : texts_)
    if (entry == name) {
      old = text;
      return;
    }
  texts_.emplace_back(name, text);
}

void fillEntries(const ParameterSet& set, settings::ParameterEntries& entries) {
  for (const ParameterValue& v : set.values)
    if (const ParameterDefinition* d = parameterDefinition(v.key)) entries.setEntryText(d->entry, entryTextOf(*d, v.value));
}

namespace {

// Every register of the write table fills an entry that a definition names.
const ParameterDefinition& definitionOfEntry(std::string_view entry) {
  for (const ParameterDefinition& d : parameterDefinitions())
    if (entry == d.entry) return d;
  // This marks a mismatch between the write table and parameterDefinitions(), not bad input: the
  // two must be extended together.
  throw std::logic_error("no parameter definition for " + std::string(entry));
}

// The message of the write member that reads this entry.
std::string messageFor(const char* entry) {
  for (const WriteMember& member : writeMembers())
    for (const WriteEntry& e : member.entries)
      if (std::string_view(e.name) == entry) return member.message;
  return "参数输入有误！";
}

// An entry's text as a value: a list item's index, or else a number. A list entry whose
// controller value names no item shows that number (DecodeParameters), and keeps it.
std::optional<std::int64_t> valueOfText(const ParameterDefinition& d, const std::string& text) {
  if (d.kind != K::Number) {
    // The list is tried before the number, so a text that names an item gives its index even if it
    // could also be read as a number.
    const int index = settings::itemIndexForText(settings::parameterEntryDefinition(d.entry).items, text);
    if (index >= 0) return index;
  }
  if (const auto number = convertInteger(text)) return *number;
  return std::nullopt;
}

}  // namespace

std::variant<ParameterSet, std::string> setFromEntries(const settings::ParameterEntries& entries) {
  ParameterSet set;
  for (const ParameterDefinition& d : parameterDefinitions()) {
    const auto value = valueOfText(d, entries.entryText(d.entry));
    // Stops at the first entry in definition order that gives no value, so a partial set is not
    // returned. Ranges are not judged here; planSetWrites leaves them to the write checks.
    if (!value) return messageFor(d.entry);
    set.values.push_back({d.key, *value, {}});
  }
  return set;
}

std::vector<ParameterValue> readParameterValues(const Bytes& response, int startRegister) {
  // Turns a register address into its position in this reply: with a read from 0x0107, register
  // 0x0109 is at position 2. The comparison must come first, since a lower address would give a
  // negative difference that wraps to a huge index.
  const auto word = [&](std::uint16_t address) -> std::optional<std::uint16_t> {
    if (address < startRegister) return std::nullopt;
    return replyRegister(response, static_cast<std::size_t>(address - startRegister));
  };
  std::vector<ParameterValue> values;
  for (const ParameterRegister& row : parameterRegisters()) {
    const char* key = definitionOfEntry(row.entry).key;
    switch (row.rule) {
      case ValueRule::AsRead:
        if (const auto v = word(row.address)) values.push_back({key, *v, {*v}});
        break;
      // A quotient of 3 and a remainder of 5000 give 35000, and both words are kept in that order
      // in `registers`.
      case ValueRule::Quotient10000: {
        // Its remainder is the register after it; the value is whole only with both.
        const auto quotient = word(row.address);
        const auto remainder = word(static_cast<std::uint16_t>(row.address + 1));
        if (quotient && remainder)
          values.push_back({key, std::int64_t{*quotient} * 10000 + *remainder, {*quotient, *remainder}});
        break;
      }
      case ValueRule::Remainder10000: break;  // taken with its quotient
    }
  }
  return values;
}

// Built once, on the first call. The order is part of the contract: readSet sends in it, and
// setFromReplies finds each reply's request by the same index.
const std::vector<std::string>& parameterReadCommands() {
  static const std::vector<std::string> commands = [] {
    std::vector<std::string> texts;
    // PT1 (two registers) and PT2, CT1, CT2 and CT3, the display interval, the working mode,
    // the energy pulses, the relays.
    for (const char* button : {"RzBitBtn21", "RzBitBtn27", "RzBitBtn22", "RzBitBtn28", "RzBitBtn11", "RzBitBtn24",
                               "RzBitBtn25"})
      texts.push_back(catalogueCommand(button));
    return texts;
  }();
  return commands;
}

std::optional<ParameterSet> setFromReplies(const std::vector<Bytes>& replies) {
  const std::vector<std::string>& commands = parameterReadCommands();
  if (replies.size() != commands.size()) return std::nullopt;
  std::map<std::string, ParameterValue> read;  // by key
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const Bytes request = commlink::ParseFrameText(commands[i]);
    const std::uint16_t count = commlink::rtu::registerWord(request, 3);
    // An RTU read answer has 5 bytes besides its data: address, function, byte count and a
    // two-byte CRC. A request for 2 registers thus needs at least 9 bytes.
    if (replies[i].size() < 5 + 2 * std::size_t{count}) return std::nullopt;
    for (ParameterValue& v : readParameterValues(replies[i], commlink::rtu::registerWord(request, 1)))
      read[v.key] = std::move(v);
  }
  ParameterSet set;
  // Puts the values into definition order and turns one missing parameter into no set at all, so
  // callers may rely on a value for each definition. Each key occurs once in the table, so no
  // value is moved out twice.
  for (const ParameterDefinition& d : parameterDefinitions()) {
    const auto v = read.find(d.key);
    if (v == read.end()) return std::nullopt;
    set.values.push_back(std::move(v->second));
  }
  return set;
}

// Goes through the page's entries and composeWriteCommand, so a set from a file meets the same
// checks as typed text. A refusal halfway discards the commands already composed.
std::variant<std::vector<PlannedWrite>, std::string> planSetWrites(const ParameterSet& set) {
  TextEntries entries;
  // A parameter the set lacks would be written from its entry's initial text, so the set should be
  // complete.
  fillEntries(set, entries);
  std::vector<PlannedWrite> writes;
  for (const WriteMember& member : writeMembers()) {
    auto composed = composeWriteCommand(entries, member);
    if (auto* refused = std::get_if<WriteRefused>(&composed)) return refused->message;
    PlannedWrite write{member.control, std::get<WriteCommand>(composed).commandText, {}};
    // Translates the member's entries into parameter keys, by which carryOutApply decides whether
    // to send the write and which changes it settles.
    for (const WriteEntry& e : member.entries)
      for (const ParameterDefinition& d : parameterDefinitions())
        if (std::string_view(d.entry) == e.name) write.keys.push_back(d.key);
    writes.push_back(std::move(write));
  }
  return writes;
}

std::optional<std::string> refusalOfEntries(const settings::ParameterEntries& entries) {
  TextEntries typed;
  for (const auto& definition : settings::parameterEntryDefinitions())
    typed.setEntryText(definition.name, entries.entryText(definition.name));
  for (const WriteMember& member : writeMembers()) {
    const auto composed = composeWriteCommand(typed, member);
    if (const auto* refused = std::get_if<WriteRefused>(&composed)) return refused->message;
  }
  return std::nullopt;
}

std::vector<std::string> differingKeys(const ParameterSet& a, const ParameterSet& b) {
  std::vector<std::string> keys;
  for (const ParameterDefinition& d : parameterDefinitions()) {
    const ParameterValue* x = a.find(d.key);
    const ParameterValue* y = b.find(d.key);
    // A key absent from either set counts as different, so callers that look up both values need
    // complete sets.
    if (!x || !y || x->value != y->value) keys.push_back(d.key);
  }
  return keys;
}

std::string encodeParameterFile(const ParameterFile& file) {
  Json json;
  json["schema"] = kParameterFileSchema;
  json["version"] = kParameterFileVersion;
  json["tool"] = file.toolVersion;
  json["time"] = file.time;
  json["port"] = {{"name", file.port}, {"baud", file.baud}, {"parity", file.parity}};
  json["address"] = file.address;
  Json parameters = Json::object();
  for (const ParameterValue& v : file.set.values) {
    const ParameterDefinition* d = parameterDefinition(v.key);
    if (!d) continue;
    Json entry;
    entry["name"] = d->name;
    // Comparing with the plain number tells whether valueKey found a key: mode 1 is stored as
    // "relay", but mode 7 names no item and is stored as the number 7.
    if (d->kind == K::Enum && valueKey(*d, v.value) != std::to_string(v.value))
      entry["value"] = valueKey(*d, v.value);
    else
      entry["value"] = v.value;
    entry["unit"] = d->unit;
    entry["registers"] = v.registers;
    parameters[v.key] = std::move(entry);
  }
  json["parameters"] = std::move(parameters);
  return json.dump(2) + "\n";
}

namespace {

// Carries a finished message out of the nested decoding helpers; decodeParameterFile catches it
// and returns the text.
struct FileError {
  std::string message;
};

// For required fields: absence throws. The reference points into `object`, which must outlive it;
// `path` serves only the message.
const Json& member(const Json& object, const char* name, const std::string& path) {
  const auto it = object.find(name);
  if (it == object.end()) throw FileError{"参数文件缺少字段：" + path};
  return *it;
}

// For optional fields: absence gives an empty string, while a value of another type, null
// included, throws.
std::string stringField(const Json& object, const char* name, const std::string& path) {
  const auto it = object.find(name);
  if (it == object.end()) return {};
  if (!it->is_string()) throw FileError{"参数文件字段类型有误：" + path + " 应为字符串"};
  return it->get<std::string>();
}

// Absence gives 0 without a range check; a present value must lie within `from` to `to`, both
// included. 9600.0 is a floating-point number to the parser and is refused.
int intField(const Json& object, const char* name, const std::string& path, int from, int to) {
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  if (!it->is_number_integer() || it->get<std::int64_t>() < from || it->get<std::int64_t>() > to)
    throw FileError{"参数文件字段有误：" + path + " 应为 " + std::to_string(from) + " 到 " + std::to_string(to) + " 的整数"};
  return it->get<int>();
}

std::int64_t valueOf(const ParameterDefinition& d, const Json& value, const std::string& path) {
  // Enum values are accepted only by key, and the key's position becomes the value: "relay" for
  // mode gives 1, while the number 1 is refused.
  if (d.kind == K::Enum) {
    std::string choices;
    for (const char* key : d.keys) choices += (choices.empty() ? "" : "、") + std::string(key);
    if (!value.is_string())
      throw FileError{"参数文件字段类型有误：" + path + " 应为 " + choices + " 之一"};
    const std::string text = value.get<std::string>();
    for (std::size_t i = 0; i < d.keys.size(); ++i)
      if (text == d.keys[i]) return static_cast<std::int64_t>(i);
    throw FileError{"参数文件字段有误：" + path + " 的取值 \"" + text + "\" 无效，应为 " + choices + " 之一"};
  }
  // Out of range is the write checks' matter, but a number beyond 32 bits can reach them
  // as none of the entries could hold it.
  if (!value.is_number_integer() || value.get<std::int64_t>() < INT32_MIN || value.get<std::int64_t>() > INT32_MAX)
    throw FileError{"参数文件字段类型有误：" + path + " 应为整数"};
  return value.get<std::int64_t>();
}

ParameterFile decodeJson(const Json& json) {
  // The order of the three tests matters: a lookup with [] on a const object needs the key to
  // exist, and contains() establishes that.
  if (!json.is_object() || !json.contains("schema") || json["schema"] != kParameterFileSchema)
    throw FileError{std::string("不是参数文件：缺少 \"schema\": \"") + kParameterFileSchema + "\""};
  // The version is settled before the other fields, so a file of another version is reported as
  // such and not as one with missing or wrong fields.
  const Json& version = member(json, "version", "version");
  if (!version.is_number_integer()) throw FileError{"参数文件字段类型有误：version 应为整数"};
  if (version.get<std::int64_t>() != kParameterFileVersion)
    throw FileError{"参数文件版本 " + version.dump() + " 不受支持（本软件读取版本 " +
                    std::to_string(kParameterFileVersion) + "）"};
  ParameterFile file;
  file.toolVersion = stringField(json, "tool", "tool");
  file.time = stringField(json, "time", "time");
  if (const auto port = json.find("port"); port != json.end()) {
    if (!port->is_object()) throw FileError{"参数文件字段类型有误：port 应为对象"};
    file.port = stringField(*port, "name", "port.name");
    file.baud = intField(*port, "baud", "port.baud", 0, 4000000);
    file.parity = stringField(*port, "parity", "port.parity");
  }
  file.address = intField(json, "address", "address", 0, 255);

  const Json& parameters = member(json, "parameters", "parameters");
  if (!parameters.is_object()) throw FileError{"参数文件字段类型有误：parameters 应为对象"};
  for (const auto& [key, _] : parameters.items())
    if (!parameterDefinition(key)) throw FileError{"参数文件含有未知参数：" + parameterPath(key)};
  // Walking the definitions and not the file gives the set its definition order whatever the order
  // in the file, and makes an absent parameter an error.
  for (const ParameterDefinition& d : parameterDefinitions()) {
    const std::string path = parameterPath(d.key);
    const Json& entry = member(parameters, d.key, path);
    if (!entry.is_object()) throw FileError{"参数文件字段类型有误：" + path + " 应为对象"};
    ParameterValue v{d.key, valueOf(d, member(entry, "value", path + ".value"), path + ".value"), {}};
    // The words are a record of what was read: their form is checked, but they are not compared
    // with `value`, and planSetWrites uses `value` alone. Two is the maximum because PT1 fills two
    // registers.
    if (const auto registers = entry.find("registers"); registers != entry.end()) {
      if (!registers->is_array() || registers->size() > 2)
        throw FileError{"参数文件字段类型有误：" + path + ".registers 应为至多两个寄存器值的数组"};
      for (const Json& r : *registers) {
        if (!r.is_number_integer() || r.get<std::int64_t>() < 0 || r.get<std::int64_t>() > 0xFFFF)
          throw FileError{"参数文件字段有误：" + path + ".registers 应为 0 到 65535 的整数"};
        v.registers.push_back(r.get<std::uint16_t>());
      }
    }
    file.set.values.push_back(std::move(v));
  }
  return file;
}

}  // namespace

std::variant<ParameterFile, std::string> decodeParameterFile(std::string_view text) {
  Json json;
  try {
    json = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    return "参数文件不是有效的 JSON（第 " + std::to_string(e.byte) + " 字节处）";
  } catch (const Json::exception&) {
    // A number beyond any double (1E400) is out of range rather than a syntax error.
    return std::string("参数文件不是有效的 JSON（数值超出范围）");
  }
  try {
    return decodeJson(json);
  } catch (const FileError& e) {
    return e.message;
  } catch (const Json::exception&) {
    return std::string("参数文件字段类型有误");
  }
}

std::variant<ParameterFile, std::string> loadParameterFile(const std::string& path) {
  const auto failed = [&](int error) { return "参数文件无法读取：" + path + "（" + std::strerror(error) + "）"; };
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(errno);
  // Opening a directory for reading can succeed on POSIX systems and fail only at the read, so the
  // kind of file is checked for a clearer message.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "参数文件无法读取：" + path + "（不是普通文件）";
  // Read one byte past the limit, so that a file that grows meanwhile is refused too.
  std::string text(kParameterFileMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() means an input error here: a file shorter than the buffer sets eof and fail, which
  // is the normal case.
  if (in.bad()) return failed(errno);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kParameterFileMaxBytes)
    return "参数文件过大：" + path + "（超过 " + std::to_string(kParameterFileMaxBytes / 1024) + " KiB，不是参数文件）";
  return decodeParameterFile(text);
}

std::string parameterFileName(int address, std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  // The stamp takes 15 characters for a four-digit year, and sorts by local time as text among
  // files of one address.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::to_string(address) + "-" + stamp + ".capctl.json";
}

}  // namespace protocol
