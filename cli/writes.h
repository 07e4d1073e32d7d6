// The writes: the window's parameter entries filled from the command line, validated and
// composed by the window's own write family.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "settings/meter_settings.h"

namespace cli {

// A headless parameter page: the entries carry the texts the command line gives; an entry
// that was given none shows its initial text. The item index follows the text, as typing
// into the entry makes it.
class CommandLineEntries : public settings::ParameterEntries {
 public:
  std::string entryText(const std::string& name) const override;
  int entryItemIndex(const std::string& name) const override;
  void setEntryText(const std::string& name, const std::string& text) override;
  void setRzPageControl3Page(int) override {}

 private:
  std::map<std::string, std::string> texts_;
};

struct WritePlan {
  std::string name;                       // "set-pt"
  std::vector<std::string> commandTexts;  // sent in this order, each confirmed before the next
};

// The write that the words name ({"set-pt", "35000", "380"}), or the window's message for
// its entries ("PT参数输入有误！") when they do not pass; for do and clear-energy, whose
// buttons have no entries, a message of our own.
std::variant<WritePlan, std::string> planWrite(const std::vector<std::string>& words);

}  // namespace cli
