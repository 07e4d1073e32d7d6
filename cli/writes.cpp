// The writes through protocol::composeWriteCommand, the catalogue and the coil switch.
#include "cli/writes.h"

#include "protocol/catalogue.h"
#include "protocol/parameter_writes.h"

namespace cli {

namespace {

// Fills the member's entries in their order and composes its command, or gives its message.
std::variant<std::string, std::string> compose(const char* control, const std::vector<std::string>& texts) {
  CommandLineEntries entries;
  const protocol::WriteMember& member = protocol::writeMember(control);
  for (std::size_t i = 0; i < member.entries.size() && i < texts.size(); ++i)
    entries.setEntryText(member.entries[i].name, texts[i]);
  auto outcome = protocol::composeWriteCommand(entries, member);
  if (auto* refused = std::get_if<protocol::WriteRefused>(&outcome))
    return std::variant<std::string, std::string>(std::in_place_index<1>, refused->message);
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::get<protocol::WriteCommand>(outcome).commandText);
}

// The display interval's entry offers "手动" and then "1" to "10".
std::string intervalItem(const std::string& word) {
  if (word == "0" || word == "manual") return "手动";
  return word;
}

// The working mode's entry offers "电度脉冲方式" and "继电器方式".
std::string modeItem(const std::string& word) {
  if (word == "energy") return "电度脉冲方式";
  if (word == "relay") return "继电器方式";
  return word;
}

}  // namespace

std::variant<WritePlan, std::string> planWrite(const std::vector<std::string>& words) {
  WritePlan plan;
  plan.name = words.at(0);
  const std::vector<std::string> args(words.begin() + 1, words.end());
  std::vector<std::pair<const char*, std::vector<std::string>>> members;  // write button, entry texts

  if (plan.name == "set-pt") {
    members.push_back({"RzBitBtn12", args});
  } else if (plan.name == "set-ct") {
    members.push_back({"RzBitBtn17", {args.at(0)}});
    if (args.size() == 3) members.push_back({"RzBitBtn18", {args[1], args[2]}});
  } else if (plan.name == "set-interval") {
    members.push_back({"RzBitBtn19", {intervalItem(args.at(0))}});
  } else if (plan.name == "set-mode") {
    members.push_back({"RzBitBtn20", {modeItem(args.at(0))}});
  } else if (plan.name == "do") {
    const std::string& n = args.at(0);
    const std::string& state = args.at(1);
    if (n.size() != 1 || n[0] < '1' || n[0] > '4') return "do takes a digital output 1 to 4, not '" + n + "'";
    if (state != "on" && state != "off") return "do takes on or off, not '" + state + "'";
    plan.commandTexts.push_back(*protocol::doSwitchCommand(n[0] - '1', state == "on" ? 0 : 1));
    return plan;
  } else if (plan.name == "clear-energy") {
    plan.commandTexts.push_back(protocol::catalogueCommand("RzBitBtn30"));
    return plan;
  } else {
    return "unknown write '" + plan.name + "'";
  }

  // Every member is checked before anything is sent.
  for (const auto& [control, texts] : members) {
    auto composed = compose(control, texts);
    if (composed.index() == 1) return std::get<1>(composed);
    plan.commandTexts.push_back(std::get<0>(composed));
  }
  return plan;
}

}  // namespace cli
