// Reading, writing and reading back a parameter set over any transport.
#include "protocol/parameter_apply.h"

#include <algorithm>

namespace protocol {

// Keeps each reply at the position of its command, since setFromReplies pairs the two by index. A
// failed exchange leaves `set` empty, with the replies gathered so far still in `replies`.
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

// An address with nothing to change counts as done, because all_of is true for an empty list; one
// that could not be read does not.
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
  // Both lookups need a value under the key: `read.set` has one for each definition, and `wanted`
  // must too, as sets from setFromEntries or decodeParameterFile do.
  for (const std::string& key : differingKeys(*read.set, wanted))
    apply.changes.push_back({key, read.set->find(key)->value, wanted.find(key)->value, ParameterChange::Result::Pending,
                             {}, 0});
  // Moved only after the loop, which still takes the old values from it.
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
    // One changed key is enough to send a member, whose command then carries its unchanged keys as
    // well; a member without changes is skipped.
    if (std::none_of(write.keys.begin(), write.keys.end(), [&](const std::string& k) { return changeOf(k); })) continue;
    const Exchange e = transact(apply.address, write.commandText);
    // The first non-zero code is kept; later failures show only in their own changes.
    if (!e.ok() && apply.code == 0) apply.code = e.code;
    anyWritten = anyWritten || e.ok();
    for (const std::string& key : write.keys)
      if (ParameterChange* c = changeOf(key)) {
        // Done is provisional here: the write was answered, but the read-back below may still
        // replace it.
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

}  // namespace protocol
