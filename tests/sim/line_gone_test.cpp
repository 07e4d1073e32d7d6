// The simulator on a serial device that goes away: it ends with one line that says so.
#include <gtest/gtest.h>

#include "tests/sim/sim_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

using namespace simtest;

// Closing the far side of a pty hangs its terminal up, as pulling a USB adapter does.
TEST(SerialLineGone, EndsWithTheLineHungUp) {
  TempDir dir;
  testsupport::PtyPair line;
  ChildProcess p(testsupport::binaryPath("capctl-sim"), {"--port", line.slavePath(), "--frozen"}, dir.path());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return p.standardOutput().find(line.slavePath()) != std::string::npos;
  }, kDeadline)) << p.standardError();
  line.write(withCrc("01 03 01 12 00 01"));
  ASSERT_EQ(textOf(line.read(7)), textOf(withCrc("01 03 02 00 05")));

  line.closeMaster();
  const auto status = p.waitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(p.standardError(), "capctl-sim: the line failed: hung up\n");
}

}  // namespace
