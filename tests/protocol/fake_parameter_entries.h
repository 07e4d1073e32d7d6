// A recorder in place of the main window's parameter entries, built from their definitions.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/meter_settings.h"

namespace testsupport {

class FakeParameterEntries : public settings::ParameterEntries {
 public:
  struct Entry {
    std::string text;
    std::vector<std::string> items;
    int itemIndex = -1;
  };

  // As the window creates them: the default texts, no item chosen, the relay page shown.
  FakeParameterEntries() {
    for (const auto& definition : settings::parameterEntryDefinitions())
      entries_[definition.name] = Entry{definition.defaultText, definition.items, -1};
  }

  std::string entryText(const std::string& name) const override { return entry(name).text; }
  int entryItemIndex(const std::string& name) const override { return entry(name).itemIndex; }
  void setEntryText(const std::string& name, const std::string& text) override {
    Entry& e = entry(name);
    e.text = text;
    e.itemIndex = settings::itemIndexForText(e.items, text);
  }
  void setRzPageControl3Page(int page) override { rzPageControl3Page = page; }

  // The operator picks item n of the list.
  void choose(const std::string& name, int index) {
    Entry& e = entry(name);
    e.itemIndex = index;
    e.text = e.items.at(static_cast<std::size_t>(index));
  }

  int rzPageControl3Page = 1;

 private:
  const Entry& entry(const std::string& name) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) throw std::out_of_range("no entry " + name);
    return found->second;
  }
  Entry& entry(const std::string& name) {
    return const_cast<Entry&>(static_cast<const FakeParameterEntries*>(this)->entry(name));
  }
  std::map<std::string, Entry> entries_;
};

}  // namespace testsupport
