// The window's checks where they part from the frame module's verdict: an exception reply is
// another function whatever its CRC, a reply is never held to its byte count, and a request
// without a function byte is judged by its address only.
#include "protocol/responses.h"

#include <gtest/gtest.h>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "tests/protocol/fake_main_face.h"

using namespace protocol;
using testsupport::FakeMainFace;

namespace {

std::string withCrc(const std::string& text) {
  return commlink::FormatFrameText(commlink::rtu::withCrc(commlink::ParseFrameText(text)));
}

struct CheckCase {
  const char* name;
  std::string request;
  std::string response;
  std::vector<std::string> messages;
  bool energyShown;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class WindowChecksTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(WindowChecksTest, ReportsAsTheWindowAlwaysHas) {
  const CheckCase& c = GetParam();
  FakeMainFace face;
  ProcessResponse(face, c.request, c.response);
  EXPECT_EQ(face.box.texts, c.messages);
  EXPECT_EQ(face.displays.count("LED_156") == 1, c.energyShown);
  EXPECT_EQ(face.commstat, true);
}

const std::string EnergyRead = "01 03 01 56 00 04";

INSTANTIATE_TEST_SUITE_P(
    Corners, WindowChecksTest,
    ::testing::Values(
        CheckCase{"ExceptionWithBadCrcNamesTheFunctions", EnergyRead, "01 83 02 C0 F2", {"03 83 通讯错误！"}, false},
        CheckCase{"ExceptionCutShortNamesTheFunctions", EnergyRead, "01 83", {"03 83 通讯错误！"}, false},
        CheckCase{"OtherFunctionCutShortNamesTheFunctions", EnergyRead, "01 04", {"03 04 通讯错误！"}, false},
        // The byte count says eight data bytes, four came, and the CRC over them holds.
        CheckCase{"ShortOfItsByteCountWithAGoodCrcIsDecoded", EnergyRead, withCrc("01 03 08 00 00 00 0A"), {},
                  true},
        CheckCase{"ShortOfItsByteCountWithABadCrc", EnergyRead, "01 03 08 00 00 00 0A 12 34",
                  {"01 03 校验码错误！"}, false},
        CheckCase{"OneByteRequestOtherAddress", "01", withCrc("02 03 00"), {"01 02 通讯错误！"}, false},
        CheckCase{"OneByteRequestSameAddressIsDropped", "01", withCrc("01 03 04 00 00 00 0A"), {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
