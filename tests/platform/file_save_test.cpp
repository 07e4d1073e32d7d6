// The whole-file save: a file saved is complete, and a save that fails (a full disk, a folder
// that cannot be written, none at all) leaves the old file and no temporary behind.
#include "platform/file_save.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/as_nobody.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Checks saveFileWhole by its returned text, empty on success, and by what is on disk afterwards.
// The tests that start from an existing file read it back to see whether old or new content
// survived. Listing the folder with namesIn reveals any temporary left beside the target, and the
// names are sorted because directory iteration has no defined order.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSave, ReplacesTheFileWhole) {
  testsupport::TempDir dir;
  const fs::path target = dir / "1-20260131-140509.capctl.json";
  testsupport::writeBytes(target, "old");
  EXPECT_EQ(platform::saveFileWhole(target.string(), "new content"), "");
  EXPECT_EQ(testsupport::readBytes(target), "new content");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{target.filename().string()});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file-type bits. The saved file must be readable by everyone, which a
  // temporary created with private 0600 permissions would not be once moved into place.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileSave, AMissingFolderIsSaidAndNothingMade) {
  testsupport::TempDir dir;
  // The parent folder is missing, and the save must report that instead of creating it.
  EXPECT_EQ(platform::saveFileWhole((dir / "none" / "a.json").string(), "x"), "文件夹不存在");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(FileSave, AFolderThatCannotBeWrittenIsSaid) {
  testsupport::TempDir dir;
  const fs::path folder = dir / "locked";
  fs::create_directory(folder);
  testsupport::writeBytes(folder / "a.json", "old");
  // Mode r-x for everyone: names can be looked up but not created, replaced or removed. The old
  // file has to be written before this.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The file itself is open to everyone, so a refusal can only come from the folder.
  fs::permissions(folder / "a.json", fs::perms::all);
  // Root writes anywhere; nobody meets the folder's permissions.
  const auto why = geteuid() == 0 ? testsupport::runAsNobody([&] { return platform::saveFileWhole((folder / "a.json").string(), "new"); })
                                  : std::optional<std::string>(platform::saveFileWhole((folder / "a.json").string(), "new"));
  // An empty optional means the save was not attempted as nobody, so there is no result to judge.
  if (!why) GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(*why, "没有写入权限");
  EXPECT_EQ(testsupport::readBytes(folder / "a.json"), "old");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.json"});
  // Without write permission on the folder, a user other than root could not delete its contents
  // afterwards.
  fs::permissions(folder, fs::perms::owner_all);
}

// A tmpfs of 64 KiB holds the old file; the new one does not fit.
TEST(FileSave, AFullDiskKeepsTheOldFile) {
  testsupport::TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  // Mounting needs privileges, so an ordinary user's run skips here.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs to fill (needs root)";
  testsupport::writeBytes(disk / "report.pdf", "old report");
  // 1 << 20 is 1048576 bytes, sixteen times the 65536 the disk holds, so the write must run out of
  // space.
  const std::string why = platform::saveFileWhole((disk / "report.pdf").string(), std::string(1 << 20, 'x'));
  // Content and names are copied out before the unmount, because a tmpfs loses its files with it.
  const std::string kept = testsupport::readBytes(disk / "report.pdf");
  const auto names = namesIn(disk);
  ::umount(disk.c_str());
  EXPECT_EQ(why, "磁盘已满");
  EXPECT_EQ(kept, "old report");
  EXPECT_EQ(names, std::vector<std::string>{"report.pdf"});
}

}  // namespace
