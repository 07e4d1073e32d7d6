// A parameter set applied to controllers: what each holds read first, the changed write
// members sent, each echo confirmed by the transport, then read back and compared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "protocol/parameter_set.h"

namespace protocol {

// One request and its checked reply; `problem` says why there is none (no reply, an
// exception and its code), `code` is the caller's own number for that failure.
struct Exchange {
  Bytes reply;
  std::string problem;
  int code = 0;
  bool ok() const { return problem.empty(); }
};
using Transact = std::function<Exchange(std::uint8_t address, const std::string& commandText)>;

// The set an address holds, by the parameter page's reads; the first failed read ends it.
struct SetOutcome {
  std::optional<ParameterSet> set;
  std::vector<Bytes> replies;
  std::string problem;
  int code = 0;
};
SetOutcome readSet(const Transact& transact, std::uint8_t address);

struct ParameterChange {
  enum class Result { Pending, Done, WriteFailed, ReadBackDiffers, NotReadBack };
  std::string key;
  std::int64_t from = 0;
  std::int64_t to = 0;
  Result result = Result::Pending;
  std::string problem;       // WriteFailed, NotReadBack
  std::int64_t readBack = 0;  // ReadBackDiffers
};

// One address's apply: what it held, what is to change and, once carried out, what became of
// each change. `problem` when its parameters could not be read: then nothing is written.
struct AddressApply {
  std::uint8_t address = 0;
  std::optional<ParameterSet> before;
  std::string problem;
  int code = 0;
  std::vector<ParameterChange> changes;
  // Whether the address holds every change now, read back.
  bool allDone() const;
};

// Reads the address and lists the changes, all Pending; sends nothing else.
AddressApply planApply(const Transact& transact, std::uint8_t address, const ParameterSet& wanted);

// Sends each write member that holds a change (a refused one is named, the others are still
// sent, none is sent twice), then reads the address back and compares every change.
void carryOutApply(const Transact& transact, AddressApply& apply, const ParameterSet& wanted,
                   const std::vector<PlannedWrite>& writes);

using platform::parseAddressList;

}  // namespace protocol
