// capctl-read's --rs485 on the simulator's pty: the modes that go on without the kernel's
// RS-485 mode send the same bytes, and kernel mode, which a pty lacks, fails with the reason.
#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"

namespace {

using namespace clitest;

class Rs485Read : public ::testing::TestWithParam<const char*> {};

TEST_P(Rs485Read, SendsTheSameRequest) {
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready());
  const ReadRun r = runReadOn(sim, dir, {"--rs485", GetParam(), "--format", "csv", "measure"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(splitLines(r.out).size(), 2u) << r.out;
  EXPECT_EQ(loggedRequests(sim.log()), std::vector<std::string>{frameWithCrc("01 03 01 00 00 35")});
}

INSTANTIATE_TEST_SUITE_P(Modes, Rs485Read, ::testing::Values("auto", "rts", "off"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Rs485Read, KernelModeOnAPtyFailsTheOpenWithTheReason) {
  TempDir dir;
  Simulator sim(dir, {"--frozen"});
  ASSERT_TRUE(sim.ready());
  const ReadRun r = runReadOn(sim, dir, {"--rs485", "kernel", "measure"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "capctl-read: 串口打开失败！串口不支持 RS-485 内核模式：" + sim.link().string() +
                       " 的驱动拒绝了 TIOCSRS485（Inappropriate ioctl for device）；请改用 RS485=rts（由本程序切换 "
                       "RTS）或 off（适配器自动切换方向）\n");
  EXPECT_TRUE(loggedRequests(sim.log()).empty());
}

}  // namespace
