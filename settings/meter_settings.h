// The parameter page's fifteen entries: their definitions, and their save to and load from
// section METERSET of the settings file.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace settings {

// The main window's parameter entries (editable drop-down lists) and the page control that
// follows the working mode. Implemented by the window; names are those of the entries
// ("Cbox_105" ... "Cbox_111") and never anything else.
class ParameterEntries {
 public:
  virtual ~ParameterEntries() = default;

  // The entry's text as shown (typed, loaded or initial).
  virtual std::string entryText(const std::string& name) const = 0;
  // Position of the chosen list item, 0 for the first; -1 when no item is chosen.
  virtual int entryItemIndex(const std::string& name) const = 0;
  // Sets the text. The item index follows it: the first item whose text equals it, or -1
  // when none does. Typing into the entry must have the same effect.
  virtual void setEntryText(const std::string& name, const std::string& text) = 0;
  // RzPageControl3 shows page n (0 energy pulse, 1 relay); any other n, -1 included,
  // leaves no page shown.
  virtual void setRzPageControl3Page(int page) = 0;
};

// One parameter entry: its name (also its key in METERSET), the text it shows at creation
// and when the file lacks its key, and its list items. At creation no item is chosen.
struct ParameterEntryDefinition {
  const char* name;
  const char* defaultText;
  std::vector<std::string> items;
};

// The fifteen entries in the order in which both operations below work through them.
const std::array<ParameterEntryDefinition, 15>& parameterEntryDefinitions();
// The definition of the entry of this name; std::invalid_argument when there is none.
const ParameterEntryDefinition& parameterEntryDefinition(const std::string& name);

// The item index that an entry with these items has when it shows this text: the first
// item equal to it, or -1.
int itemIndexForText(const std::vector<std::string>& items, const std::string& text);

// Writes every entry's text to METERSET in table order, as one replacement of the file: a
// crash leaves the file as it was or with every key saved. A refused write raises
// IniWriteError and writes none.
void SaveMeterSettings(const ParameterEntries& entries);

// Reads every key of METERSET in table order (the table's default when absent) into the
// entry's text, then shows the RzPageControl3 page that Cbox_109's item index names.
void LoadMeterSettings(ParameterEntries& entries);

// RzPageControl3 shows the page numbered by Cbox_109's item index: the window's
// Cbox_109Change and the last step of LoadMeterSettings.
void showWorkingModePage(ParameterEntries& entries);

}  // namespace settings
