// A long option's name and value, and the two complaints about its value.
#include "platform/command_line.h"

namespace platform {

LongOption splitLongOption(const std::string& arg) {
  const std::size_t equals = arg.find('=');
  if (equals == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

std::string takeOptionValue(const std::vector<std::string>& args, std::size_t& i, const LongOption& option,
                            bool takesValue, std::string& value) {
  if (!takesValue) {
    if (option.inlineValue) return option.name + " takes no value";
    value.clear();
    return {};
  }
  if (option.inlineValue) {
    value = *option.inlineValue;
    return {};
  }
  if (i + 1 >= args.size()) return option.name + " needs a value";
  value = args[++i];
  return {};
}

}  // namespace platform
