// A long option's name and value, and the two complaints about its value.
#include "platform/command_line.h"

namespace platform {

// Splits long options, fetches their values and turns address lists into numbers, reporting bad
// input through return values. The LongOption made here carries the inline value that
// takeOptionValue looks at before it turns to the next argument. Its optional keeps "--x=" (an
// empty value) apart from "--x" (none).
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
  // The next argument is taken whatever it looks like, even when it starts with "--".
  if (i + 1 >= args.size()) return option.name + " needs a value";
  value = args[++i];
  return {};
}

namespace {

std::optional<int> address(const std::string& text) {
  // Twelve digits at most keep the sum far inside long long, so the range check below sees the
  // true number.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 254) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<std::vector<int>> parseAddressList(const std::string& text) {
  std::vector<int> addresses;
  std::size_t start = 0;
  // The <= lets the pass after a trailing comma run: "1," yields an empty last part, which
  // address() refuses.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = part.find('-');
    if (dash == std::string::npos) {
      const auto one = address(part);
      if (!one) return std::nullopt;
      addresses.push_back(*one);
    } else {
      const auto first = address(part.substr(0, dash));
      // Only the first dash splits, so "1-2-3" leaves "2-3" here and is refused.
      const auto last = address(part.substr(dash + 1));
      if (!first || !last || *last < *first) return std::nullopt;
      for (int a = *first; a <= *last; ++a) addresses.push_back(a);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

}  // namespace platform
