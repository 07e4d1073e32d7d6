// The port dialog's save killed at random points: default.ini is always the file before a
// save or after it, never a new port with an old baud rate or a cut file.
#include <signal.h>

#include <QTemporaryDir>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/faults/port_save_child.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/killed_saves.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

TEST(PortSaveCrash, APortSaveKilledAnywhereLeavesTheOldFileOrTheNew) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const fs::path ini = fs::path(folder.path().toStdString()) / "default.ini";
  const std::string original = readBytes(testsupport::fixturePath("gbk_default.ini"));

  // The file as one clean save of each set leaves it.
  std::map<std::string, std::string> allowed{{original, "the fixture"}};
  settings::setSettingsPathForTesting(ini.string());
  const auto start = std::chrono::steady_clock::now();
  for (int set = 0; set < 2; ++set) {
    writeBytes(ini, original);
    faulttest::savePortSettings(faulttest::kPortValues[set]);
    allowed[readBytes(ini)] = "set " + std::to_string(set);
  }
  // Kills spread over the first few saves, however long one takes on this machine.
  const auto save = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 2;
  std::cout << "one save " << save.count() << " us\n";
  settings::setSettingsPathForTesting("");
  ASSERT_EQ(allowed.size(), 3u);
  writeBytes(ini, original);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::mt19937 random(20240602);
  testsupport::KilledSaves saves(ini, allowed);
  constexpr int kKills = 150;
  for (int kill = 0; kill < kKills; ++kill) {
    testsupport::ChildProcess child(self, {faulttest::kKeepSavingPortSettings, ini.string()}, folder.path().toStdString());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(testsupport::waitUntil([&] { return child.standardOutput() == "saving\n" || !child.running(); },
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(child.running()) << child.output();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 4 * save.count() + 2000)(random)));
    child.signal(SIGKILL);
    const auto status = child.waitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->exited) << "the saving child ended by itself: " << child.output();

    ASSERT_TRUE(saves.check(kill));
  }
  EXPECT_GE(saves.seen().size(), 2u) << ::testing::PrintToString(saves.seen());
}

}  // namespace
