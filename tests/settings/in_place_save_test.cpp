// The save in place (a writable default.ini in a folder that is not), killed after each of its
// steps, as nobody: the next start finds the old file or the new one, never a mix, and no journal.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/support/as_nobody.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using settings::InPlaceStep;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class InPlaceSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_ / "default.ini";
    config_ = dir_ / "config";
    fs::copy_file(testsupport::fixturePath("gbk_default.ini"), ini_);
    original_ = readBytes(ini_);
    fs::create_directory(config_);
    fs::permissions(config_, fs::perms::all);
    fs::permissions(ini_, fs::perms(0666));
    fs::permissions(dir_.path(), fs::perms(0555));
  }
  void TearDown() override { fs::permissions(dir_.path(), fs::perms::owner_all); }

  // As nobody, with the configuration folder of the test: `work` after the hook is set.
  std::optional<std::string> asUser(const std::function<std::string()>& work,
                                    std::function<void(InPlaceStep)> hook = {}) {
    return testsupport::runAsNobody([&] {
      ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
      settings::setInPlaceStepHookForTesting(hook);
      return work();
    });
  }

  // The save of a value, killed after `kill`; nothing when nobody could not be had.
  bool saveKilledAfter(InPlaceStep kill, const std::string& value) {
    if (!asUser([] { return std::string("ok"); })) return false;
    asUser([&] {
      settings::IniFile(ini_.string()).WriteString("COMMSET", "COMMPORT", value);
      return std::string("not killed");
    }, [kill](InPlaceStep s) {
      if (s == kill) ::raise(SIGKILL);
    });
    return true;
  }

  // The next start: any read of the file.
  std::string nextStart() {
    return asUser([&] { return settings::IniFile(ini_.string()).ReadString("COMMSET", "COMMPORT", "?"); })
        .value_or("nobody failed");
  }

  testsupport::TempDir dir_;
  fs::path ini_, config_;
  std::string original_;
};

struct KillCase {
  const char* name;
  InPlaceStep kill;
  const char* value;  // COM3 before: a shorter value leaves the old file's last bytes until the truncation
  bool newAfterRestart;
};

class InPlaceSaveKilled : public InPlaceSave, public ::testing::WithParamInterface<KillCase> {};

TEST_P(InPlaceSaveKilled, LeavesTheOldFileOrTheNewAfterTheNextStart) {
  const KillCase& c = GetParam();
  if (!saveKilledAfter(c.kill, c.value)) GTEST_SKIP() << "cannot run as nobody";
  const std::string saved = replaced(original_, "COMMPORT=COM3", std::string("COMMPORT=") + c.value);
  if (c.kill == InPlaceStep::FileWritten && saved.size() < original_.size()) {
    EXPECT_EQ(readBytes(ini_), saved + original_.substr(saved.size())) << "the mix the kill leaves";
  }
  EXPECT_EQ(nextStart(), c.newAfterRestart ? c.value : "COM3");
  EXPECT_EQ(readBytes(ini_), c.newAfterRestart ? saved : original_);
  EXPECT_EQ(namesIn(config_ / "capctl-commtest"), std::vector<std::string>{}) << "no journal and no temporary left";
  EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"config", "default.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InPlaceSaveKilled,
    ::testing::Values(KillCase{"BeforeTheJournalIsNamed", InPlaceStep::JournalWritten, "C", false},
                      KillCase{"BeforeTheRewrite", InPlaceStep::JournalNamed, "C", true},
                      KillCase{"BetweenTheWriteAndTheTruncation", InPlaceStep::FileWritten, "C", true},
                      KillCase{"BetweenTheWriteAndTheTruncationOfALongerFile", InPlaceStep::FileWritten,
                               "/dev/serial/by-id/usb-FTDI-if00-port0", true},
                      KillCase{"BeforeTheFileIsSynced", InPlaceStep::FileTruncated, "C", true},
                      KillCase{"BeforeTheJournalIsRemoved", InPlaceStep::FileSynced, "C", true},
                      KillCase{"AfterTheJournalIsRemoved", InPlaceStep::JournalRemoved, "C", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The mix a kill in the middle of the write itself leaves (the new text's first bytes over the
// old file), and a file that someone else wrote after the kill.
TEST_F(InPlaceSave, ATornWriteIsFinishedAndAFileChangedSinceIsLeftAsItIs) {
  if (!saveKilledAfter(InPlaceStep::JournalNamed, "COM9")) GTEST_SKIP() << "cannot run as nobody";
  const std::string saved = replaced(original_, "COMMPORT=COM3", "COMMPORT=COM9");
  const std::size_t half = original_.find("COMMPORT=COM3") + 12;
  writeBytes(ini_, saved.substr(0, half) + original_.substr(half));
  ASSERT_NE(readBytes(ini_), saved);
  EXPECT_EQ(nextStart(), "COM9");
  EXPECT_EQ(readBytes(ini_), saved);

  if (!saveKilledAfter(InPlaceStep::JournalNamed, "COM5")) GTEST_SKIP() << "cannot run as nobody";
  const std::string edited = replaced(saved, "COMMPORT=COM9", "COMMPORT=COM7");
  writeBytes(ini_, edited);
  EXPECT_EQ(nextStart(), "COM7");
  EXPECT_EQ(readBytes(ini_), edited);
  EXPECT_EQ(namesIn(config_ / "capctl-commtest"), std::vector<std::string>{});
}

// Without a home for the journal, there is no save in place: refused, the file as it was.
TEST_F(InPlaceSave, WithoutAJournalFolderTheSaveIsRefused) {
  const auto report = testsupport::runAsNobody([&] {
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_ / "no-such-home-below-a-read-only-folder").c_str(), 1);
    try {
      settings::IniFile(ini_.string()).WriteString("COMMSET", "COMMPORT", "COM4");
      return std::string("written");
    } catch (const settings::IniWriteError& e) {
      return std::string(e.what());
    }
  });
  if (!report) GTEST_SKIP() << "cannot run as nobody";
  EXPECT_EQ(*report, "Unable to write to " + ini_.string());
  EXPECT_EQ(readBytes(ini_), original_);
}

}  // namespace
