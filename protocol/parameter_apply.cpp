// Reading, writing and reading back a parameter set over any transport.
#include "protocol/parameter_apply.h"

#include <algorithm>

namespace protocol {

SetOutcome readSet(const Transact& transact, std::uint8_t address) {
  SetOutcome outcome;
  for (const std::string& command : parameterReadCommands()) {
    Exchange e = transact(address, command);
    if (!e.ok()) {
      outcome.problem = std::move(e.problem);
      outcome.code = e.code;
      return outcome;
    }
    outcome.replies.push_back(std::move(e.reply));
  }
  outcome.set = setFromReplies(outcome.replies);
  if (!outcome.set) outcome.problem = "a parameter reply is short";
  return outcome;
}

bool AddressApply::allDone() const {
  return problem.empty() && std::all_of(changes.begin(), changes.end(),
                                        [](const ParameterChange& c) { return c.result == ParameterChange::Result::Done; });
}

AddressApply planApply(const Transact& transact, std::uint8_t address, const ParameterSet& wanted) {
  AddressApply apply;
  apply.address = address;
  SetOutcome read = readSet(transact, address);
  if (!read.set) {
    apply.problem = read.problem;
    apply.code = read.code;
    return apply;
  }
  for (const std::string& key : differingKeys(*read.set, wanted))
    apply.changes.push_back({key, read.set->find(key)->value, wanted.find(key)->value, ParameterChange::Result::Pending,
                             {}, 0});
  apply.before = std::move(read.set);
  return apply;
}

void carryOutApply(const Transact& transact, AddressApply& apply, const ParameterSet& wanted,
                   const std::vector<PlannedWrite>& writes) {
  if (!apply.problem.empty() || apply.changes.empty()) return;
  const auto changeOf = [&](const std::string& key) -> ParameterChange* {
    for (ParameterChange& c : apply.changes)
      if (c.key == key) return &c;
    return nullptr;
  };
  bool anyWritten = false;
  for (const PlannedWrite& write : writes) {
    if (std::none_of(write.keys.begin(), write.keys.end(), [&](const std::string& k) { return changeOf(k); })) continue;
    const Exchange e = transact(apply.address, write.commandText);
    if (!e.ok() && apply.code == 0) apply.code = e.code;
    anyWritten = anyWritten || e.ok();
    for (const std::string& key : write.keys)
      if (ParameterChange* c = changeOf(key)) {
        c->result = e.ok() ? ParameterChange::Result::Done : ParameterChange::Result::WriteFailed;
        c->problem = e.problem;
      }
  }
  if (!anyWritten) return;

  const SetOutcome after = readSet(transact, apply.address);
  if (!after.set && apply.code == 0) apply.code = after.code;
  for (ParameterChange& c : apply.changes) {
    if (c.result != ParameterChange::Result::Done) continue;
    if (!after.set) {
      c.result = ParameterChange::Result::NotReadBack;
      c.problem = after.problem;
    } else if (after.set->find(c.key)->value != wanted.find(c.key)->value) {
      c.result = ParameterChange::Result::ReadBackDiffers;
      c.readBack = after.set->find(c.key)->value;
    }
  }
}

namespace {

std::optional<int> address(const std::string& text) {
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

}  // namespace protocol
