// METERSET: the fifteen parameter entries saved to and loaded from the settings file.
#include "settings/meter_settings.h"

#include <algorithm>
#include <stdexcept>

#include "settings/ini_file.h"

namespace settings {

namespace {

const char* const MeterSection = "METERSET";

// Both ends are included when the step lands on `to`: numbers(20, 90, 10) gives "20" to "90",
// eight items. The step must be positive, or the loop would not end.
std::vector<std::string> numbers(int from, int to, int step = 1) {
  std::vector<std::string> items;
  for (int i = from; i <= to; i += step) items.push_back(std::to_string(i));
  return items;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Built once, at the first call; the lists come first because the table copies them. Callers may
// keep references into it, since it lives until the program exits.
const std::array<ParameterEntryDefinition, 15>& parameterEntryDefinitions() {
  static const std::vector<std::string> energyQuantities = {
      "Ep_imp", "Ep_exp", "Eq_imp", "Eq_exp", "Ep_totle", "Ep_net", "Eq_total", "Eq_net", "无输出"};
  static const std::vector<std::string> relayModes = {"电平", "脉冲"};
  static const std::vector<std::string> relayWidths = joined(numbers(1, 10), numbers(20, 90, 10));
  // Item order matters in Cbox_109: its item index is used directly as the page number, so
  // "电度脉冲方式" must stay at 0 and "继电器方式" at 1. A default need not be a list item, as Cbox_105 has
  // none.
  static const std::array<ParameterEntryDefinition, 15> table{{
      {"Cbox_105", "220", {}},
      {"Cbox_107", "220", {"100", "220", "380"}},
      {"Cbox_108", "5", {"5"}},
      {"Cbox_115", "5", {"5"}},
      {"Cbox_116", "5", {"5"}},
      {"Cbox_112", "5", joined({"手动"}, numbers(1, 10))},
      {"Cbox_109", "继电器方式", {"电度脉冲方式", "继电器方式"}},
      {"Cbox_10A", "Ep_imp", energyQuantities},
      {"Cbox_10B", "Ep_imp", energyQuantities},
      {"Cbox_10C", "2", numbers(1, 11)},
      {"Cbox_10D", "10", joined(numbers(1, 10), numbers(20, 100, 10))},
      {"Cbox_10E", "电平", relayModes},
      {"Cbox_10F", "5", relayWidths},
      {"Cbox_110", "电平", relayModes},
      {"Cbox_111", "5", relayWidths},
  }};
  return table;
}

const ParameterEntryDefinition& parameterEntryDefinition(const std::string& name) {
  for (const ParameterEntryDefinition& entry : parameterEntryDefinitions())
    if (name == entry.name) return entry;
  throw std::invalid_argument("no parameter entry named " + name);
}

// The match is exact, with no number parsing: among "100", "220", "380", the text "220" gives 1,
// while "0220" gives -1.
int itemIndexForText(const std::vector<std::string>& items, const std::string& text) {
  const auto found = std::find(items.begin(), items.end(), text);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

// Texts are saved as shown, without checking them against the items, so a typed value outside the
// list is kept too.
void SaveMeterSettings(const ParameterEntries& entries) {
  std::vector<IniEntry> keys;
  for (const ParameterEntryDefinition& entry : parameterEntryDefinitions())
    keys.push_back({MeterSection, entry.name, entries.entryText(entry.name)});
  // One replacement of the file: a save cut short by a crash leaves no mix of old and new.
  IniFile().WriteStrings(keys);
}

// The page comes last because setting Cbox_109's text is what moves its item index. Without a
// stored key the default "继电器方式" gives index 1, the relay page; a stored text outside the list
// gives -1 and no page.
void LoadMeterSettings(ParameterEntries& entries) {
  {
    const IniFile file;
    for (const ParameterEntryDefinition& entry : parameterEntryDefinitions())
      entries.setEntryText(entry.name, file.ReadString(MeterSection, entry.name, entry.defaultText));
  }
  showWorkingModePage(entries);
}

void showWorkingModePage(ParameterEntries& entries) {
  entries.setRzPageControl3Page(entries.entryItemIndex("Cbox_109"));
}

}  // namespace settings
