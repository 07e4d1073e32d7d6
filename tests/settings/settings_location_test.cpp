// Where default.ini lives: the rule as a table over a probe, and the one-time copy into the
// configuration folder on real files.
#include "settings/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;
using settings::SettingsLocation;

namespace {

// Checks the two steps that settle where default.ini lives: choosing the path, and preparing the
// file there. The choice is tested as a table in which a probe answers what is writable, so
// folders such as /opt/capctl need not exist. The preparation runs on real files:
// prepareSettingsFile makes the folder and copies the seed when the user has no file yet, and
// returns a message on failure or nothing on success. A SettingsLocation joins the steps by
// carrying the path and the seed, and an empty seed means there is nothing to prepare.
struct LocationCase {
  const char* name;
  std::string programDir;
  std::set<std::string> writable;  // what the probe says the user may write
  // Empty stands for an unset variable, here and for the home folder.
  std::string xdgConfigHome;
  std::string home;
  std::string path;
  // The file to copy from at the first start; empty when the file beside the program is used
  // directly.
  std::string seed;
};

class SettingsLocationRule : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationRule, ChoosesTheFile) {
  const LocationCase& c = GetParam();
  // Compares the path as text, so a row must list it exactly as the rule asks for it; whatever is
  // not listed counts as not writable.
  const auto probe = [&](const std::string& path) { return c.writable.count(path) > 0; };
  const SettingsLocation location = settings::locateSettings(c.programDir, probe, {c.xdgConfigHome, c.home});
  EXPECT_EQ(location.path, c.path);
  EXPECT_EQ(location.seed, c.seed);
}

// Expected wherever the configuration home is unset or relative and the home folder is /home/tech.
const std::string kHomeConfig = "/home/tech/.config/capctl-commtest/default.ini";

// The rows fix an order. /usr/bin and /usr/local/bin are passed over even if the probe calls them
// writable, but /usr/bin/tools is not, so the folder counts and not its prefix. Elsewhere a
// writable folder, or a writable default.ini in a closed one, keeps the file beside the program.
// Next comes an absolute XDG_CONFIG_HOME, then an absolute home with .config. With /opt/capctl
// closed, "cfg" is skipped as relative and /home/tech gives
// /home/tech/.config/capctl-commtest/default.ini. With neither, the file stays beside the program
// and has no seed.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLocationRule,
    ::testing::Values(
        LocationCase{"WritableFolderKeepsItBesideTheProgram", "/home/tech/tool", {"/home/tech/tool"}, "",
                     "/home/tech", "/home/tech/tool/default.ini", ""},
        LocationCase{"WritableFolderWinsOverXdgConfigHome", "/home/tech/build", {"/home/tech/build"},
                     "/home/tech/cfg", "/home/tech", "/home/tech/build/default.ini", ""},
        LocationCase{"ReadOnlyFolderGivesHomeConfigSeededFromBesideTheProgram", "/opt/capctl", {}, "",
                     "/home/tech", kHomeConfig, "/opt/capctl/default.ini"},
        LocationCase{"ReadOnlyFolderWithXdgConfigHomeGivesAFileUnderIt", "/opt/capctl", {}, "/srv/cfg",
                     "/home/tech", "/srv/cfg/capctl-commtest/default.ini", "/opt/capctl/default.ini"},
        LocationCase{"XdgConfigHomeWithTrailingSlash", "/opt/capctl", {}, "/srv/cfg/", "/home/tech",
                     "/srv/cfg/capctl-commtest/default.ini", "/opt/capctl/default.ini"},
        LocationCase{"RelativeXdgConfigHomeCountsAsUnset", "/opt/capctl", {}, "cfg", "/home/tech", kHomeConfig,
                     "/opt/capctl/default.ini"},
        LocationCase{"HomeWithTrailingSlash", "/opt/capctl", {}, "", "/home/tech/", kHomeConfig,
                     "/opt/capctl/default.ini"},
        LocationCase{"WritableFileInReadOnlyFolderStaysInUse", "/opt/capctl", {"/opt/capctl/default.ini"},
                     "", "/home/tech", "/opt/capctl/default.ini", ""},
        LocationCase{"InstalledProgramFolderGivesHomeConfig", "/usr/bin", {}, "", "/home/tech", kHomeConfig,
                     "/usr/bin/default.ini"},
        LocationCase{"InstalledProgramFolderEvenForRoot", "/usr/bin", {"/usr/bin", "/usr/bin/default.ini"}, "",
                     "/root", "/root/.config/capctl-commtest/default.ini", "/usr/bin/default.ini"},
        LocationCase{"LocalProgramFolderEvenForRoot", "/usr/local/bin/", {"/usr/local/bin/"}, "/root/cfg",
                     "/root", "/root/cfg/capctl-commtest/default.ini", "/usr/local/bin/default.ini"},
        LocationCase{"FolderBelowInstalledProgramFolderIsTheUsers", "/usr/bin/tools", {"/usr/bin/tools"}, "",
                     "/root", "/usr/bin/tools/default.ini", ""},
        LocationCase{"NoHomeAtAllStaysBesideTheProgram", "/opt/capctl", {}, "", "", "/opt/capctl/default.ini",
                     ""},
        LocationCase{"RelativeHomeCountsAsNone", "/opt/capctl", {}, "", "tech", "/opt/capctl/default.ini", ""},
        LocationCase{"RelativeHomeWithXdgConfigHome", "/opt/capctl", {}, "/srv/cfg", ".",
                     "/srv/cfg/capctl-commtest/default.ini", "/opt/capctl/default.ini"},
        LocationCase{"NoHomeButXdgConfigHome", "/opt/capctl", {}, "/srv/cfg", "",
                     "/srv/cfg/capctl-commtest/default.ini", "/opt/capctl/default.ini"}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

// A program folder holding the GBK fixture as default.ini and an empty configuration home.
class SettingsSeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ / "program");
    seedBytes_ = readBytes(testsupport::fixturePath("gbk_default.ini"));
    ASSERT_FALSE(seedBytes_.empty());
    writeBytes(seed(), seedBytes_);
    // Neither config nor the folder below it exists yet, so preparing has to create two levels.
    location_ = {(dir_ / "config" / "capctl-commtest" / "default.ini").string(), seed().string()};
  }
  fs::path seed() const { return dir_ / "program" / "default.ini"; }
  fs::path target() const { return location_.path; }

  testsupport::TempDir folder_;
  fs::path dir_;
  std::string seedBytes_;
  SettingsLocation location_;
};

TEST_F(SettingsSeedTest, FirstStartCopiesTheProgramsFileAndLaterStartsKeepTheUsers) {
  ASSERT_EQ(settings::prepareSettingsFile(location_), std::nullopt);
  EXPECT_EQ(readBytes(target()), seedBytes_);
  EXPECT_EQ(settings::IniFile(target().string()).ReadString("METERSET", "Cbox_109", ""), "继电器方式");
  // Both new levels must be open to their owner alone, mode 0700, not just the innermost.
  for (const fs::path& folder : {dir_ / "config", dir_ / "config" / "capctl-commtest"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  // The distance to the end iterator counts the entries, hidden ones included; the single one is
  // default.ini.
  EXPECT_EQ(std::distance(fs::directory_iterator(target().parent_path()), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  settings::IniFile(target().string()).WriteString("COMMSET", "COMMPORT", "/dev/ttyUSB3");
  // User's file and seed now differ, so a second copy would show as COM9 in place of the user's
  // port.
  writeBytes(seed(), "[COMMSET]\r\nCOMMPORT=COM9\r\n");
  const std::string users = readBytes(target());
  ASSERT_EQ(settings::prepareSettingsFile(location_), std::nullopt);
  EXPECT_EQ(readBytes(target()), users);
  EXPECT_EQ(settings::IniFile(target().string()).ReadString("COMMSET", "COMMPORT", ""), "/dev/ttyUSB3");
}

TEST_F(SettingsSeedTest, WithoutASeedOnlyTheFolderIsMadeAndTheFirstWriteCreatesTheFile) {
  // A missing seed is no error: there is nothing to copy, and reads fall back to defaults until
  // the first write.
  fs::remove(seed());
  ASSERT_EQ(settings::prepareSettingsFile(location_), std::nullopt);
  EXPECT_TRUE(fs::is_directory(target().parent_path()));
  EXPECT_FALSE(fs::exists(target()));
  settings::IniFile(target().string()).WriteString("COMMSET", "COMMPORT", "COM2");
  EXPECT_EQ(settings::IniFile(target().string()).ReadString("COMMSET", "COMMPORT", ""), "COM2");
}

TEST_F(SettingsSeedTest, AFileBesideTheProgramNeedsNothing) {
  // The folder in this path does not exist, so its absence afterwards shows that an empty seed
  // ends the work before any folder is made.
  const SettingsLocation beside{(dir_ / "elsewhere" / "default.ini").string(), ""};
  EXPECT_EQ(settings::prepareSettingsFile(beside), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(SettingsSeedTest, AnExistingLinkIsLeftAsItIs) {
  fs::create_directories(target().parent_path());
  // The link points at a file that does not exist. A check that follows links would take the place
  // for empty and copy the seed over the link or through it; the link itself has to count as the
  // user's file.
  fs::create_symlink(dir_ / "shared.ini", target());
  ASSERT_EQ(settings::prepareSettingsFile(location_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_FALSE(fs::exists(dir_ / "shared.ini"));
}

TEST_F(SettingsSeedTest, AFileInThePlaceOfTheFolderIsReported) {
  fs::create_directories(dir_ / "config");
  // A plain file takes the name the folder needs, which stops the creation for root as well.
  writeBytes(dir_ / "config" / "capctl-commtest", "not a folder");
  const auto problem = settings::prepareSettingsFile(location_);
  ASSERT_TRUE(problem.has_value());
  // The message names the folder, not the settings file, and ends with the system's text for
  // ENOTDIR.
  EXPECT_EQ(*problem, "cannot create the folder " + (dir_ / "config" / "capctl-commtest").string() +
                          ": Not a directory");
}

TEST_F(SettingsSeedTest, ASeedThatCannotBeReadIsReportedAndNothingIsCreated) {
  fs::remove(seed());
  // A directory in the seed's place cannot be read as a file by any user, root included, so the
  // case does not depend on who runs the test.
  fs::create_directory(seed());
  const auto problem = settings::prepareSettingsFile(location_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "cannot read " + seed().string() + ": Is a directory");
  // An empty file left here would count as the user's own at the next start, and the seed would
  // then never be copied.
  EXPECT_FALSE(fs::exists(target()));
}

TEST(ActiveSettingsLocation, TheTestOverrideStillWins) {
  // Clears the override first, so the comparison does not depend on what ran before.
  settings::setSettingsPathForTesting("");
  EXPECT_EQ(settings::settingsPath(), settings::activeSettingsLocation().path);
  settings::setSettingsPathForTesting("/somewhere/else.ini");
  // The override replaces what settingsPath returns, and clearing it below brings back the located
  // path.
  EXPECT_EQ(settings::settingsPath(), "/somewhere/else.ini");
  settings::setSettingsPathForTesting("");
  EXPECT_EQ(settings::settingsPath(), settings::activeSettingsLocation().path);
}

}  // namespace
