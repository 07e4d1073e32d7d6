// A parameter file of any bytes: no crash; a file that is taken writes out and reads back the
// same, and the write checks either plan its writes or refuse it with a message.
#include <cstdlib>
#include <string_view>

#include "protocol/parameter_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = protocol::decodeParameterFile(text);
  const auto* file = std::get_if<protocol::ParameterFile>(&decoded);
  if (!file) {
    if (std::get<std::string>(decoded).empty()) std::abort();
    return 0;
  }
  const auto again = protocol::decodeParameterFile(protocol::encodeParameterFile(*file));
  const auto* back = std::get_if<protocol::ParameterFile>(&again);
  if (!back || !protocol::differingKeys(back->set, file->set).empty()) std::abort();
  const auto planned = protocol::planSetWrites(file->set);
  if (const auto* refused = std::get_if<std::string>(&planned); refused && refused->empty()) std::abort();
  return 0;
}
