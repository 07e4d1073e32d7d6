// The slave's answer to frames of every length: silence only where no function code can be
// told; a frame whose CRC holds but whose length does not fit its function gets exception 03.
#include "sim/modbus_slave.h"

#include <gtest/gtest.h>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "sim/controller_model.h"

namespace {

struct SlaveCase {
  const char* name;
  std::string request;  // frame text; its CRC is appended
  std::string reply;    // frame text without CRC; empty for silence
};
void PrintTo(const SlaveCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint8_t> withCrc(const std::string& text) {
  std::vector<std::uint8_t> bytes = commlink::ParseFrameText(text);
  if (!text.empty()) commlink::rtu::appendCrc(bytes);
  return bytes;
}

class SlaveLengthTest : public ::testing::TestWithParam<SlaveCase> {};

TEST_P(SlaveLengthTest, SilenceOrTheAnswer) {
  const SlaveCase& c = GetParam();
  sim::ControllerModel model(1, true);
  const sim::SlaveAnswer answer = sim::answerRequest(withCrc(c.request), 1, model.state());
  const std::vector<std::uint8_t> expected = c.reply.empty() ? std::vector<std::uint8_t>{} : withCrc(c.reply);
  EXPECT_EQ(commlink::FormatFrameText(answer.reply), commlink::FormatFrameText(expected)) << answer.silence;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SlaveLengthTest,
    ::testing::Values(SlaveCase{"NothingGetsSilence", "", ""},
                      SlaveCase{"AddressAndCrcGetSilence", "01", ""},
                      SlaveCase{"AFunctionWithoutFieldsGetsIllegalDataValue", "01 03", "01 83 03"},
                      SlaveCase{"AReadCutAfterItsStartGetsIllegalDataValue", "01 03 01 00", "01 83 03"},
                      SlaveCase{"AReadOneByteLongGetsIllegalDataValue", "01 03 01 00 00 35 00", "01 83 03"},
                      SlaveCase{"ACoilReadCutShortGetsIllegalDataValue", "01 01 00 00 00", "01 81 03"},
                      SlaveCase{"ASingleWriteCutShortGetsIllegalDataValue", "01 06 01 12 00", "01 86 03"},
                      SlaveCase{"AMultipleWriteCutInItsHeaderGetsIllegalDataValue", "01 10 01 12 00 01", "01 90 03"},
                      SlaveCase{"AMultipleWriteCutInItsDataGetsIllegalDataValue", "01 10 01 12 00 01 02 00", "01 90 03"},
                      SlaveCase{"AnUnknownFunctionWithoutFieldsGetsIllegalFunction", "01 2B", "01 AB 01"},
                      SlaveCase{"AWholeReadIsAnswered", "01 03 01 12 00 01", "01 03 02 00 05"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
