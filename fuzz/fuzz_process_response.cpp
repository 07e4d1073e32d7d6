// Fuzzes frame text parsing and ProcessResponse with arbitrary replies to the tool's requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame_text.h"
#include "protocol/responses.h"

namespace {

class NullSink : public platform::MessageSink {
 public:
  void showMessage(const std::string&) override {}
};

// Accepts every control the decoders name; lamps are found by any name but "shape13", so
// the lamp-not-found path runs too.
class NullFace : public protocol::MainFace {
 public:
  std::string entryText(const std::string&) const override { return {}; }
  int entryItemIndex(const std::string&) const override { return -1; }
  void setEntryText(const std::string&, const std::string&) override {}
  void setRzPageControl3Page(int) override {}
  platform::MessageSink& messages() override { return sink; }
  void setCommstatEnabled(bool) override {}
  void setDisplayText(const std::string&, const std::string&) override {}
  bool setLampColor(const std::string& name, protocol::TColor) override { return name != "shape13"; }
  void setListLines(const std::string&, const std::vector<std::string>&) override {}
  int RzPageControl4ActivePage() const override { return 0; }
  int DO_IDItemIndex() const override { return 0; }
  int DO_STATEItemIndex() const override { return 0; }
  void processPendingEvents() override {}
  NullSink sink;
};

const char* const requests[] = {
    "01 03 01 00 00 35", "01 03 01 56 00 10", "01 03 01 30 00 24", "01 03 01 05 00 03", "01 03 02 00 00 1e",
    "01 03 04 00 00 1e", "01 01 00 00 00 04", "01 02 00 00 00 04", "01 05 00 02 00 00", "02 03 01 00 00 35",
    "",                  "01",                "01 03",             "01 03 01",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  NullFace face;
  const std::string request = requests[data[0] % (sizeof requests / sizeof requests[0])];
  // As bytes from the port, which the drain turns into frame text...
  const std::string received = commlink::FormatFrameText(data + 1, size - 1);
  protocol::ProcessResponse(face, request, received);
  // ...and as any text at all, for the parser.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  protocol::ProcessResponse(face, request, text);
  try {
    (void)commlink::ParseFrameText(text);
  } catch (const commlink::FrameTextError&) {
  }
  return 0;
}
