// The step the programs' command lines share: a long option's value, inline or the next word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a program's parser makes of its arguments.
template <typename Options>
struct ParsedCommandLine {
  enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Run;
  Options options;
  std::string error;  // one line, for Outcome::Error
};

// "--name=value" split at its first '='; "--name" alone has no inline value.
struct LongOption {
  std::string name;
  std::optional<std::string> inlineValue;
};
LongOption splitLongOption(const std::string& arg);

// The value of `option`, which stands at args[i]: its inline value, or for one that takes a
// value the next argument (i then moves past it). Returns the complaint, "--x needs a value"
// or "--x takes no value", and empty when `value` is set.
std::string takeOptionValue(const std::vector<std::string>& args, std::size_t& i, const LongOption& option,
                            bool takesValue, std::string& value);

// "1", "1,3,5", "1-8", "1-4,9": controller addresses 1 to 254, in the order given; nothing
// for any other text.
std::optional<std::vector<int>> parseAddressList(const std::string& text);

}  // namespace platform
