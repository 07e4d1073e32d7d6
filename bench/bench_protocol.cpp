// Prints what one cyclic reply costs the window thread: validation, decoding and applying.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/parameter_writes.h"
#include "protocol/responses.h"

namespace {

class NullSink : public platform::MessageSink {
 public:
  void showMessage(const std::string&) override {}
};

// Stands in for the main window without any widgets, so the figures hold the protocol work and not
// the drawing. Entries answer with fixed values, and the setters for displays, lamps and lists
// only add to sum.
class CountingFace : public protocol::MainFace {
 public:
  std::string entryText(const std::string& name) const override { return name == "Cbox_105" ? "35000" : "380"; }
  int entryItemIndex(const std::string&) const override { return 1; }
  void setEntryText(const std::string&, const std::string&) override {}
  void setRzPageControl3Page(int) override {}
  platform::MessageSink& messages() override { return sink; }
  void setCommstatEnabled(bool) override {}
  void setDisplayText(const std::string&, const std::string& text) override { sum += text.size(); }
  bool setLampColor(const std::string&, protocol::TColor color) override {
    sum += color & 1;
    return true;
  }
  void setListLines(const std::string&, const std::vector<std::string>& lines) override { sum += lines.size(); }
  int RzPageControl4ActivePage() const override { return 0; }
  int DO_IDItemIndex() const override { return 0; }
  int DO_STATEItemIndex() const override { return 0; }
  void processPendingEvents() override {}
  NullSink sink;
  // Collects a little from the results so that the timed work has a visible effect; main prints it
  // at the end.
  std::size_t sum = 0;
};

// Appends the checksum and turns the bytes into the frame text that ProcessResponse and
// ParseFrameText are given.
std::string withCrc(std::vector<std::uint8_t> bytes) {
  return commlink::FormatFrameText(commlink::rtu::withCrc(std::move(bytes)));
}

template <typename F>
void measure(const char* what, int iterations, F&& f) {
  // The callable is a template parameter, so no std::function call is added to each pass. A loop
  // of 20000 passes that takes 50 ms prints 2.50 us/op.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) f();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%-44s %9.2f us/op\n", what, elapsed.count() / iterations);
}

}  // namespace

int main() {
  CountingFace face;
  // The byte count 0x6A is 106, two bytes for each of the 53 registers (0x35) in the request used
  // below. With the 3 header bytes and the CRC the reply is 111 bytes.
  std::vector<std::uint8_t> basic = {0x01, 0x03, 0x6A};
  // The cast keeps the low byte, so the data wraps: i = 37 gives 259, stored as 3.
  for (int i = 0; i < 106; ++i) basic.push_back(static_cast<std::uint8_t>(i * 7));
  const std::string basicReply = withCrc(basic);
  // 0x3C is 60 bytes, 30 registers, which matches the 1e in the harmonic request.
  std::vector<std::uint8_t> harmonics = {0x01, 0x03, 0x3C};
  for (int i = 0; i < 60; ++i) harmonics.push_back(static_cast<std::uint8_t>(i));
  const std::string harmonicReply = withCrc(harmonics);

  measure("ProcessResponse, 53-register basic block", 20000,
          [&] { protocol::ProcessResponse(face, "01 03 01 00 00 35", basicReply); });
  measure("ProcessResponse, 30-line harmonic list", 20000,
          [&] { protocol::ProcessResponse(face, "01 03 02 00 00 1e", harmonicReply); });
  // The extra byte after a valid frame breaks its checksum. The text is joined anew in each pass,
  // so that copy is part of the figure.
  measure("ProcessResponse, CRC failure (no box)", 20000,
          [&] { protocol::ProcessResponse(face, "01 03 01 00 00 35", basicReply + " 55"); });
  measure("ParseFrameText, 111-byte reply", 20000, [&] { face.sum += commlink::ParseFrameText(basicReply).size(); });
  // std::get throws if the result is not a WriteCommand, so a refused command ends the bench
  // instead of being timed.
  measure("composeWriteCommand, PT1/PT2", 20000, [&] {
    face.sum += std::get<protocol::WriteCommand>(protocol::composeWriteCommand(face, "RzBitBtn12"))
                    .commandText.size();
  });
  std::printf("(checksum %zu)\n", face.sum);
  return 0;
}
