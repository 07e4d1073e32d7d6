// METERSET: the parameter entries saved to and loaded from a real settings file.
#include "settings/meter_settings.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/settings_testing.h"
#include "tests/protocol/fake_parameter_entries.h"
#include "tests/support/files.h"

using testsupport::FakeParameterEntries;
namespace fs = std::filesystem;

namespace {

// Saves and loads the meter parameter entries through a real default.ini, checking the fake
// entries on one side and the file's bytes on the other. Each fixture test has its own folder, and
// the path override leads SaveMeterSettings and LoadMeterSettings to the file in it. A save takes
// the entries' texts into the METERSET section; a load puts them back, with the matching list item
// and the page that belongs to Cbox_109. The definitions table supplies the names, order, default
// texts and lists that the tests compare with.
class MeterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("meter_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name holds the process id and the test's name, so parallel runs stay apart; remains of
    // an earlier process with the same id are cleared here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "default.ini").string();
    settings::setSettingsPathForTesting(path_);
  }
  void TearDown() override {
    settings::setSettingsPathForTesting("");
    fs::remove_all(dir_);
  }
  // The member hides the helper of the same name, so the call inside has to be qualified.
  void writeBytes(const std::string& bytes) { testsupport::writeBytes(path_, bytes); }
  std::string readBytes() const { return testsupport::readBytes(path_); }

  fs::path dir_;
  std::string path_;
};

}  // namespace

TEST_F(MeterSettingsTest, MissingFileGivesDefaultsAndTheRelayPage) {
  FakeParameterEntries entries;
  // Start values that differ from the defaults, so the load has to overwrite them and not just
  // leave them alone.
  for (const auto& definition : settings::parameterEntryDefinitions()) entries.setEntryText(definition.name, "x");
  entries.rzPageControl3Page = -1;

  settings::LoadMeterSettings(entries);

  for (const auto& definition : settings::parameterEntryDefinitions())
    EXPECT_EQ(entries.entryText(definition.name), definition.defaultText) << definition.name;
  EXPECT_EQ(entries.entryItemIndex("Cbox_109"), 1);
  EXPECT_EQ(entries.rzPageControl3Page, 1);
  // Loading creates no file.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(MeterSettingsTest, SaveThenLoadRestoresEveryText) {
  FakeParameterEntries saved;
  saved.setEntryText("Cbox_105", "35000");
  saved.choose("Cbox_107", 2);
  saved.setEntryText("Cbox_108", "600");
  saved.choose("Cbox_112", 0);  // 手动
  saved.choose("Cbox_109", 0);  // 电度脉冲方式
  saved.choose("Cbox_10A", 8);  // 无输出
  saved.setEntryText("Cbox_10B", "Eq_net");
  saved.setEntryText("Cbox_10D", "100");
  saved.choose("Cbox_10E", 1);  // 脉冲
  saved.setEntryText("Cbox_111", "任意文字");
  settings::SaveMeterSettings(saved);

  FakeParameterEntries loaded;
  settings::LoadMeterSettings(loaded);
  for (const auto& definition : settings::parameterEntryDefinitions())
    EXPECT_EQ(loaded.entryText(definition.name), saved.entryText(definition.name)) << definition.name;
  // The file holds only the text; the index is found again by looking it up in the entry's list.
  EXPECT_EQ(loaded.entryItemIndex("Cbox_10A"), 8);
  // Free text matches no item, yet the text itself was restored above.
  EXPECT_EQ(loaded.entryItemIndex("Cbox_111"), -1);
  // The page follows the item of Cbox_109: item 0 shows page 0, and the default item 1 shows page
  // 1.
  EXPECT_EQ(loaded.rzPageControl3Page, 0);
}

TEST_F(MeterSettingsTest, SaveWritesTheFifteenKeysInTableOrderInGbk) {
  FakeParameterEntries entries;
  settings::SaveMeterSettings(entries);
  const std::string file = readBytes();

  std::size_t last = 0;
  for (const auto& definition : settings::parameterEntryDefinitions()) {
    const std::size_t at = file.find(std::string(definition.name) + "=");
    ASSERT_NE(at, std::string::npos) << definition.name;
    // Strictly rising positions prove the order. Starting from 0 works because the section header
    // stands before the first key.
    EXPECT_GT(at, last) << definition.name;
    last = at;
  }
  EXPECT_NE(file.find("Cbox_109=\xbc\xcc\xb5\xe7\xc6\xf7\xb7\xbd\xca\xbd"), std::string::npos);  // 继电器方式
}

TEST_F(MeterSettingsTest, GbkFileWrittenAsBytesLoads) {
  writeBytes(
      "[METERSET]\r\n"
      "Cbox_109=\xb5\xe7\xb6\xc8\xc2\xf6\xb3\xe5\xb7\xbd\xca\xbd\r\n"  // 电度脉冲方式
      "Cbox_10E=\xc2\xf6\xb3\xe5\r\n"                                  // 脉冲
      "Cbox_105=2209999\r\n");
  FakeParameterEntries entries;
  settings::LoadMeterSettings(entries);
  EXPECT_EQ(entries.entryText("Cbox_109"), "电度脉冲方式");
  EXPECT_EQ(entries.entryText("Cbox_10E"), "脉冲");
  EXPECT_EQ(entries.entryItemIndex("Cbox_10E"), 1);
  EXPECT_EQ(entries.entryText("Cbox_105"), "2209999");
  // A key missing from an existing file falls back to its default.
  EXPECT_EQ(entries.entryText("Cbox_110"), "电平");
  EXPECT_EQ(entries.rzPageControl3Page, 0);
}

TEST_F(MeterSettingsTest, ValueMatchingNoItemLoadsAsText) {
  writeBytes("[METERSET]\nCbox_109=\xd7\xd4\xb6\xaf\nCbox_10C=12\n");  // 自动
  FakeParameterEntries entries;
  settings::LoadMeterSettings(entries);
  EXPECT_EQ(entries.entryText("Cbox_109"), "自动");
  EXPECT_EQ(entries.entryItemIndex("Cbox_109"), -1);
  EXPECT_EQ(entries.rzPageControl3Page, -1);  // no page shown
  EXPECT_EQ(entries.entryText("Cbox_10C"), "12");
  EXPECT_EQ(entries.entryItemIndex("Cbox_10C"), -1);
}

TEST_F(MeterSettingsTest, RefusedWriteReachesTheCaller) {
  // The unnamed stream is closed at the end of this statement, so the file exists before the save.
  std::ofstream(dir_ / "plain_file") << "not a directory";
  // The path leads through a plain file, which fails for root too, as permissions would not.
  settings::setSettingsPathForTesting((dir_ / "plain_file" / "default.ini").string());
  FakeParameterEntries entries;
  EXPECT_THROW(settings::SaveMeterSettings(entries), settings::IniWriteError);
}

TEST(ParameterEntryDefinitions, ListsAsTheWindowOffersThem) {
  const auto& d = settings::parameterEntryDefinitions();
  EXPECT_STREQ(d.front().name, "Cbox_105");
  EXPECT_STREQ(d.back().name, "Cbox_111");
  // An unknown name throws and so fails the test.
  const auto find = [&](const std::string& name) -> const settings::ParameterEntryDefinition& {
    for (const auto& e : d)
      if (name == e.name) return e;
    throw std::out_of_range(name);
  };
  EXPECT_EQ(find("Cbox_112").items.size(), 11u);
  EXPECT_EQ(find("Cbox_10D").items.back(), "100");
  EXPECT_EQ(find("Cbox_10D").items.size(), 19u);
  EXPECT_EQ(find("Cbox_10F").items.size(), 18u);
  EXPECT_EQ(find("Cbox_111").items, find("Cbox_10F").items);
  // The match is exact: Ep_totle is item 4, Ep_total gives -1.
  EXPECT_EQ(settings::itemIndexForText(find("Cbox_10A").items, "Ep_totle"), 4);
  EXPECT_EQ(settings::itemIndexForText(find("Cbox_10A").items, "Ep_total"), -1);
}
