// Saves killed at random points: default.ini is always the file before a save or after it,
// never a part of one, and what an interrupted save leaves behind goes at the next one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/meter_settings.h"
#include "settings/settings_testing.h"
#include "tests/protocol/fake_parameter_entries.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/killed_saves.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;
using testsupport::FakeParameterEntries;

namespace {

// Two sets of parameter texts that differ in every entry, so that a half-done save shows.
FakeParameterEntries entriesFor(int set) {
  FakeParameterEntries entries;
  int n = 0;
  for (const auto& definition : settings::parameterEntryDefinitions())
    entries.setEntryText(definition.name, (set == 0 ? "甲" : "乙") + std::to_string(++n));
  return entries;
}

class SaveCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
    ini_ = dir_ / "default.ini";
    fs::copy_file(testsupport::fixturePath("gbk_default.ini"), ini_);
    settings::setSettingsPathForTesting(ini_.string());
  }
  void TearDown() override {
    settings::setSettingsPathForTesting("");
  }

  // The file as one clean save of `set` leaves it, starting from the fixture.
  std::string savedAs(int set) {
    const std::string before = readBytes(ini_);
    settings::SaveMeterSettings(entriesFor(set));
    const std::string after = readBytes(ini_);
    writeBytes(ini_, before);
    return after;
  }

  testsupport::TempDir folder_;
  fs::path dir_;
  fs::path ini_;
};

TEST_F(SaveCrashTest, AMeterSaveKilledAnywhereLeavesTheOldFileOrTheNew) {
  const std::string original = readBytes(ini_);
  const auto start = std::chrono::steady_clock::now();
  const std::string set0 = savedAs(0), set1 = savedAs(1);
  // Kills spread over the first few saves, however long one takes on this machine: under a
  // sanitizer, or beside other builds, one save can outlast a fixed window.
  const auto save = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 2;
  const long latest = std::max<long>(4000, 4 * static_cast<long>(save.count()) + 2000);
  const std::map<std::string, std::string> allowed{{original, "the fixture"}, {set0, "set 0"}, {set1, "set 1"}};
  ASSERT_EQ(allowed.size(), 3u);

  std::mt19937 random(20240601);
  testsupport::KilledSaves saves(ini_, allowed);
  constexpr int kKills = 300;
  for (int kill = 0; kill < kKills; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves set 0 and set 1 in turn until killed; says so after the first has begun.
      ::close(ready[0]);
      const FakeParameterEntries sets[2] = {entriesFor(0), entriesFor(1)};
      const char go = 1;
      (void)!::write(ready[1], &go, 1);
      for (int round = 0;; ++round) {
        try {
          settings::SaveMeterSettings(sets[round % 2]);
        } catch (...) {
          _exit(3);
        }
      }
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, latest)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << status;

    ASSERT_TRUE(saves.check(kill));
  }
  // The kills hit both sides of a save.
  EXPECT_GE(saves.seen().size(), 2u) << ::testing::PrintToString(saves.seen());

  // A clean save leaves nothing behind, whatever the kills left.
  settings::SaveMeterSettings(entriesFor(0));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"default.ini"});
}

}  // namespace
