// The writes: the window's parameter entries filled from the command line, validated and
// composed by the window's own write family.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "protocol/parameter_set.h"

namespace cli {

// A headless parameter page: the entries carry the texts the command line gives.
using CommandLineEntries = protocol::TextEntries;

struct WritePlan {
  std::string name;                       // "set-pt"
  std::vector<std::string> commandTexts;  // sent in this order, each confirmed before the next
};

// The write that the words name ({"set-pt", "35000", "380"}), or the window's message for
// its entries ("PT参数输入有误！") when they do not pass; for do and clear-energy, whose
// buttons have no entries, a message of our own.
std::variant<WritePlan, std::string> planWrite(const std::vector<std::string>& words);

}  // namespace cli
