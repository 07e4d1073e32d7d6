// ProcessResponse and its decoders over any request and any reply, a recorder in place of the
// window: no crash, every message a line error of the two kinds, and nothing shown from a
// reply that failed its checks.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "link/frame_text.h"
#include "protocol/requests.h"
#include "protocol/responses.h"
#include "tests/protocol/fake_main_face.h"

namespace {

// Every command text the tool sends, without its address.
std::vector<std::string> commandTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : protocol::commandCatalogue()) texts.push_back(entry.commandText);
  texts.push_back(protocol::BasicPageReadCommand);
  texts.push_back(protocol::EnergyPageReadCommand);
  texts.push_back(protocol::CyclicReadCommand);
  for (int id = 0; id < 4; ++id)
    for (int state = 0; state < 2; ++state) texts.push_back(*protocol::doSwitchCommand(id, state));
  texts.push_back("10 01 05 00 03 06 00 01 00 00 00 64");
  texts.push_back("10 01 0E 00 04 08 00 00 00 05 00 00 00 05");
  return texts;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> commands = commandTexts();
  fuzzing::Input input(data, size);
  const std::uint8_t mode = input.byte();
  std::string request;
  if (mode % 3 == 2) {
    // Any request bytes at all.
    request = commlink::FormatFrameText(input.bytes(input.byte() % 16));
  } else {
    const std::uint8_t address = input.byte();
    request = commlink::FormatHexByte(address) + " " + commands[input.byte() % commands.size()];
  }
  // The reply as the drain hands it on, or as any text at all for the parser.
  const std::string response = mode % 3 == 1 ? input.restText() : commlink::FormatFrameText(input.rest());

  testsupport::FakeMainFace face;
  const auto lampsBefore = face.lamps;
  protocol::ProcessResponse(face, request, response);

  if (face.box.texts != face.box.lineErrors || face.box.texts.size() > 1) std::abort();
  for (const std::string& text : face.box.texts)
    if (!endsWith(text, "通讯错误！") && !endsWith(text, "校验码错误！")) std::abort();
  if (!face.box.texts.empty() && (!face.displays.empty() || !face.lists.empty() || face.lamps != lampsBefore))
    std::abort();
  return 0;
}
