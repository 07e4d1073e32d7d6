// The INI facility on real files: GBK reading, integer rules, byte-exact atomic writes, refusals.
#include "settings/ini_file.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include "settings/settings_testing.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;
using settings::IniFile;
using settings::IniWriteError;

namespace {

// Runs IniFile against real files in a temporary folder and compares the bytes on disk as well as
// the values read back. Most tests start from a GBK fixture copied to default.ini, change it
// through IniFile, and derive the expected bytes from the same original. Parameterised suites
// reuse that fixture class for integers, leftover temporaries, values that are not GBK and line
// breaks. Refusals are brought about for real, by a file size limit or by folder permissions met
// in a child process that has given up root. The settings path override is shared by the tests, so
// the fixture clears it afterwards.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Hidden files are listed too, so a temporary such as .default.ini.a1B2c3 left by a save shows up.
// Directory order is unspecified, hence the sort before any comparison.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder per test, holding a copy of the GBK fixture as default.ini.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
    // Other users must be able to enter the folder, because some tests act on it from a child
    // process running as nobody.
    fs::permissions(dir_, fs::perms(0755));
    original_ = readBytes(testsupport::fixturePath("gbk_default.ini"));
    // A fatal failure in SetUp keeps the test body from running, so no test compares against an
    // empty fixture.
    ASSERT_FALSE(original_.empty());
    ini_ = dir_ / "default.ini";
    writeBytes(ini_, original_);
  }
  void TearDown() override {
    settings::setSettingsPathForTesting("");
  }

  testsupport::TempDir folder_;
  fs::path dir_;
  fs::path ini_;
  // The fixture's bytes as first copied; expected results are built from these and not from the
  // file under test.
  std::string original_;
};

}  // namespace

TEST_F(IniFileTest, ReadsGbkFileWrittenByTheWindowsTool) {
  const IniFile ini(testsupport::fixturePath("gbk_default.ini"));
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_109", "x"), "继电器方式");
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_10E", "x"), "电平");
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_112", "x"), "手动");
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_110", "x"), "脉冲");  // blanks around name and value
  EXPECT_EQ(ini.ReadString("COMMSET", "COMMPORT", "COM1"), "COM3");
  // Section and key names match whatever their case.
  EXPECT_EQ(ini.ReadString("commset", "CommPort", "COM1"), "COM3");
  EXPECT_EQ(ini.ReadInteger("COMMSET", "COMMBAUD", 9600), 19200);
  EXPECT_EQ(ini.ReadInteger("COMMSET", "COMMPARITY", 0), 2);
  EXPECT_EQ(ini.ReadInteger("Auto", "blank", 0), 10);
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_10D", "10"), "10");  // absent key
  EXPECT_EQ(ini.ReadString("NOSUCH", "COMMPORT", "默认"), "默认");  // absent section
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
  const IniFile ini(ini_.string());
  EXPECT_EQ(ini.ReadString("COMMSET", "COMMPORT", ""), "COM3");
  // The same object reads before and after this rewrite, so a copy of the file kept from
  // construction or from the first read would still answer COM3.
  writeBytes(ini_, "[COMMSET]\nCOMMPORT=/dev/ttyUSB0\n");
  EXPECT_EQ(ini.ReadString("COMMSET", "COMMPORT", ""), "/dev/ttyUSB0");
}

struct IntegerCase {
  const char* name;
  // The text put straight after the equals sign, with its blanks and quotes.
  const char* stored;
  std::int32_t expected;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes, pointers included.
void PrintTo(const IntegerCase& row, std::ostream* os) { *os << row.name; }

class ReadIntegerTest : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

// The default is 77, a number that no row stores, so getting 77 back means that the text was
// refused and not that it was parsed.
TEST_P(ReadIntegerTest, DecimalOrHexAfter0xElseTheDefault) {
  writeBytes(ini_, std::string("[S]\r\nK=") + GetParam().stored + "\r\n");
  EXPECT_EQ(IniFile(ini_.string()).ReadInteger("S", "K", 77), GetParam().expected);
}

// Hexadecimal covers the whole 32-bit pattern, decimal only the signed range: 0xFFFFFFFF has 32
// bits set and reads as -1, while 2147483648 is one past the maximum and gives the default.
// 0x100000000 needs a 33rd bit and is refused as well. The closing lambda names the tests after
// their rows, so row names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadIntegerTest,
    ::testing::Values(IntegerCase{"Decimal", "19200", 19200}, IntegerCase{"Seven", "7", 7},
                      IntegerCase{"TwoFiftyEight", "258", 258}, IntegerCase{"MinusOne", "-1", -1},
                      IntegerCase{"Plus", "+5", 5}, IntegerCase{"Blanks", "  42\t", 42},
                      IntegerCase{"Quoted", "\"12\"", 12}, IntegerCase{"IntMax", "2147483647", 2147483647},
                      IntegerCase{"IntMin", "-2147483648", INT32_MIN},
                      IntegerCase{"HexLower", "0x0A", 10}, IntegerCase{"HexUpperPrefix", "0X1f", 31},
                      IntegerCase{"HexAllBits", "0xFFFFFFFF", -1},
                      IntegerCase{"Word", "abc", 77}, IntegerCase{"TrailingLetters", "12abc", 77},
                      IntegerCase{"Fraction", "1.5", 77}, IntegerCase{"Empty", "", 77},
                      IntegerCase{"SignOnly", "-", 77}, IntegerCase{"PrefixOnly", "0x", 77},
                      IntegerCase{"HexBadDigit", "0x1G", 77}, IntegerCase{"Overflow", "2147483648", 77},
                      IntegerCase{"HexOverflow", "0x100000000", 77}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, NoFileReadsDefaultsAndTheFirstWriteCreatesIt) {
  fs::remove(ini_);
  settings::setSettingsPathForTesting(ini_.string());
  // Without an argument the object takes the path in force, here the override set just above.
  IniFile ini;
  EXPECT_EQ(ini.path(), ini_.string());
  EXPECT_EQ(ini.ReadString("COMMSET", "COMMPORT", "COM1"), "COM1");
  EXPECT_EQ(ini.ReadInteger("COMMSET", "COMMBAUD", 9600), 9600);
  EXPECT_EQ(settings::ReadAutoInterval(), 0);

  ini.WriteString("COMMSET", "COMMPORT", "COM2");
  ini.WriteInteger("COMMSET", "COMMPARITY", -1);
  // A new file gets CRLF line endings, and the second write joins the section that the first one
  // made.
  EXPECT_EQ(readBytes(ini_), "[COMMSET]\r\nCOMMPORT=COM2\r\nCOMMPARITY=-1\r\n");
  // The mask can be read only by setting it, so it goes to 0 for a moment and is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The new file has the mode of an ordinarily created one: a mask of 022 gives 0644. A temporary
  // made by mkstemp starts as 0600, which would show here if it were kept.
  EXPECT_EQ(fs::status(ini_).permissions(), fs::perms(0666 & ~mask));
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"default.ini"});
}

// The file is rewritten between the calls, so each call has to read it afresh. A file without the
// key gives 0, as a missing file does.
TEST_F(IniFileTest, ReadAutoIntervalTakesBlankOfAuto) {
  settings::setSettingsPathForTesting(ini_.string());
  EXPECT_EQ(settings::ReadAutoInterval(), 10);  // stored as 0x0A
  writeBytes(ini_, "[Auto]\nblank=2\n");
  EXPECT_EQ(settings::ReadAutoInterval(), 2);
  writeBytes(ini_, "[COMMSET]\nCOMMPORT=COM1\n");
  EXPECT_EQ(settings::ReadAutoInterval(), 0);
}

TEST_F(IniFileTest, WritesChangeOnlyTheirKeyByteForByte) {
  IniFile ini(ini_.string());
  // The lower-case section name must find [COMMSET] and leave its header as spelled; likewise
  // commbaud below changes the COMMBAUD line without renaming it. A case-sensitive search would
  // add a second section or key.
  ini.WriteString("commset", "COMMPORT", "COM7");
  ini.WriteInteger("COMMSET", "commbaud", 9600);
  ini.WriteString("METERSET", "Cbox_10E", "脉冲");
  // The section has no such key yet, so this write inserts a line where the others replace a
  // value.
  ini.WriteString("METERSET", "Cbox_10F", "5");
  ini.WriteString("Extra", "Key", "值");

  // replaced() fails the test when its text is absent, so a changed fixture is noticed. The line
  // ending in the pattern makes sure that the old value is matched whole.
  std::string expected = replaced(original_, "COMMPORT=COM3\r\n", "COMMPORT=COM7\r\n");
  expected = replaced(expected, "COMMBAUD=19200\r\n", "COMMBAUD=9600\r\n");
  // Text is passed in as UTF-8 and stored as GBK: 脉冲 becomes the four bytes C2 F6 B3 E5, two for
  // each character.
  expected = replaced(expected, "Cbox_10E=\xB5\xE7\xC6\xBD\r\n", "Cbox_10E=\xC2\xF6\xB3\xE5\r\n");
  // The new key goes behind the Cbox_110 line, inside its section and not at the end of the file.
  // The blanks around that line's name and value stay as they were.
  expected = replaced(expected, "Cbox_110 = \xC2\xF6\xB3\xE5 \r\n", "Cbox_110 = \xC2\xF6\xB3\xE5 \r\nCbox_10F=5\r\n");
  // A section that does not exist is appended after everything else.
  expected += "[Extra]\r\nKey=\xD6\xB5\r\n";
  EXPECT_EQ(readBytes(ini_), expected);
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_10E", ""), "脉冲");
  EXPECT_EQ(ini.ReadString("Extra", "Key", ""), "值");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"default.ini"});
}

// The last line must be ended before a key is added, or the two would join as
// COMMPORT=COM1COMMBAUD=4800. The ending is the file's own LF and not the CRLF that a new file
// gets.
TEST_F(IniFileTest, WriteIntoAFileWithoutFinalLineEndingOrWithLfOnly) {
  writeBytes(ini_, "[COMMSET]\nCOMMPORT=COM1");
  IniFile ini(ini_.string());
  ini.WriteInteger("COMMSET", "COMMBAUD", 4800);
  ini.WriteInteger("Auto", "blank", 3);
  EXPECT_EQ(readBytes(ini_), "[COMMSET]\nCOMMPORT=COM1\nCOMMBAUD=4800\n[Auto]\nblank=3\n");
}

TEST_F(IniFileTest, KeepsPermissionsAndWritesThroughASymbolicLink) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path target = elsewhere / "real.ini";
  fs::rename(ini_, target);
  // Under the usual mask of 022 a new file would get 0644, so 0640 shows whether the old mode was
  // carried over.
  fs::permissions(target, fs::perms(0640));
  // A relative link is resolved from the folder that holds it, not from the working directory.
  fs::create_symlink("elsewhere/real.ini", ini_);

  IniFile(ini_.string()).WriteString("COMMSET", "COMMPORT", "COM9");
  // symlink_status looks at the link itself, where status would follow it. A save that renamed its
  // temporary over the link would leave a plain file here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ini_)));
  EXPECT_EQ(fs::read_symlink(ini_), fs::path("elsewhere/real.ini"));
  EXPECT_EQ(readBytes(target), replaced(original_, "COMMPORT=COM3", "COMMPORT=COM9"));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  // Looks beside the target, the place where a save through the link could leave a temporary.
  EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"real.ini"});
}

// A full disk, brought about by the file size limit: the write is refused as a whole.
TEST_F(IniFileTest, RefusedWriteLeavesTheFileWholeAndKeepsEarlierKeys) {
  IniFile ini(ini_.string());
  // This write succeeds and becomes part of the state that the refused one has to preserve.
  ini.WriteString("COMMSET", "COMMPORT", "COM5");
  const std::string before = readBytes(ini_);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The limit holds for any single file: the present size plus 8 bytes, too little for the 64
  // nines written below. Only the soft limit is lowered, so it can be raised again without
  // privileges.
  small.rlim_cur = before.size() + 8;
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write call fails
  // with EFBIG and the error can be reported.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Stays empty if nothing is thrown, which the assertion after the clean-up turns into a failure.
  std::optional<std::string> message;
  try {
    ini.WriteString("METERSET", "Cbox_105", std::string(64, '9'));
  } catch (const IniWriteError& e) {
    message = e.what();
  }
  // Limit and handler are restored before any check, since a failing ASSERT returns at once and
  // the test's own output may go to a file under the same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Unable to write to " + ini_.string());
  EXPECT_EQ(readBytes(ini_), before);
  EXPECT_EQ(ini.ReadString("COMMSET", "COMMPORT", ""), "COM5");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"default.ini"});
}

namespace {

// Runs `action` as a user whom file permissions bind, as they do not bind root: as root that
// takes a child process that has become nobody. Returns what the action reports, or nothing
// when the user cannot be changed.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& action) {
  // Here the action runs in the test process itself, so whatever it changes, such as the
  // environment, stays changed for the caller.
  if (geteuid() != 0) return action();
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    // The user goes last: after setuid the process no longer has the right to change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      // A marker for the parent that the change of user failed; an action must not report this
      // single byte itself.
      report = "\x01";
    } else {
      try {
        report = action();
      } catch (const std::exception& e) {
        report = std::string("exception: ") + e.what();
      }
    }
    const ssize_t written = write(fds[1], report.data(), report.size());
    // Leaves without running destructors or exit handlers. The child has copies of the test's
    // objects and of unflushed output, and a normal exit could clean up or print a second time.
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  // While the parent holds a write end, read never sees the end of the pipe and the loop below
  // would not finish.
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise never
  // exit.
  waitpid(pid, &status, 0);
  if (report == "\x01" || !WIFEXITED(status)) return std::nullopt;
  return report;
}

// The outcome is a string because that is what can cross the pipe from the child. Exceptions other
// than IniWriteError pass through; in the child runUnprivileged turns them into an "exception: "
// report.
std::string writeAndReport(const std::string& path, const char* value) {
  try {
    IniFile(path).WriteString("COMMSET", "COMMPORT", value);
    return "written";
  } catch (const IniWriteError& e) {
    return e.what();
  }
}

}  // namespace

TEST_F(IniFileTest, UnwritableFolderStillTakesAWritableFileInPlace) {
  // The save's journal goes to a configuration folder of the test's, and is gone after it.
  testsupport::TempDir config;
  // The child runs as nobody and must be able to create the journal's folder in here.
  fs::permissions(config.path(), fs::perms::all);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // A copy, because a later setenv may invalidate the pointer that getenv returned.
  const std::string savedConfig = saved ? saved : "";
  fs::permissions(ini_, fs::perms(0666));
  // With no write permission on the folder, neither a temporary nor a rename is possible there,
  // which leaves writing into the file itself.
  fs::permissions(dir_, fs::perms(0555));
  const auto report = runUnprivileged([&] {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return writeAndReport(ini_.string(), "COM4");
  });
  // Needed when the action ran in this process, and done before the skip below, which returns from
  // the test.
  if (saved) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  if (!report) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*report, "written");
  EXPECT_EQ(readBytes(ini_), replaced(original_, "COMMPORT=COM3", "COMMPORT=COM4"));
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"default.ini"});
  // Listing a folder that does not exist throws, so this shows both that the journal's folder was
  // made and that it is empty again.
  EXPECT_EQ(namesIn(config.path() / "capctl-commtest"), std::vector<std::string>{});
}

TEST_F(IniFileTest, UnwritableFolderAndFileRefuseTheWrite) {
  fs::permissions(ini_, fs::perms(0444));
  const fs::path missing = dir_ / "sub" / "default.ini";
  // Made while the parent folder is still writable, before both are closed to writing.
  fs::create_directory(dir_ / "sub");
  fs::permissions(dir_ / "sub", fs::perms(0555));
  fs::permissions(dir_, fs::perms(0555));
  // Three outcomes in one report: a read-only file, a file that cannot be created, and a read that
  // still works after the refusals.
  const auto report = runUnprivileged([&] {
    return writeAndReport(ini_.string(), "COM4") + "|" + writeAndReport(missing.string(), "COM4") + "|" +
           IniFile(ini_.string()).ReadString("COMMSET", "COMMPORT", "");
  });
  if (!report) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*report, "Unable to write to " + ini_.string() + "|Unable to write to " + missing.string() + "|COM3");
  EXPECT_EQ(readBytes(ini_), original_);
  EXPECT_FALSE(fs::exists(missing));
  fs::permissions(dir_ / "sub", fs::perms(0755));
}

TEST(SettingsPath, BesideTheExecutableUnlessOverridden) {
  settings::setSettingsPathForTesting("");
  const fs::path path = settings::settingsPath();
  EXPECT_EQ(path.filename(), "default.ini");
  // Compares the identity of the folders and not their spelling, so links or a differently written
  // path do not matter.
  EXPECT_TRUE(fs::equivalent(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path()));
  settings::setSettingsPathForTesting("elsewhere.ini");
  // A relative override is returned as given, with no folder put in front.
  EXPECT_EQ(settings::settingsPath(), "elsewhere.ini");
  EXPECT_EQ(IniFile().path(), "elsewhere.ini");
  settings::setSettingsPathForTesting("");
  EXPECT_EQ(settings::settingsPath(), path.string());
}

// ---- what an earlier save left, and values that are not GBK --------------------------------

namespace {

// What stands under the leftover's name. FileBeingWritten is a plain file on which the test holds
// a lock during the save.
enum class Leftover { File, FileBeingWritten, Directory, Link };

struct LeftoverCase {
  const char* name;
  const char* fileName;
  Leftover kind;
  bool removed;
};
void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class LeftoverTest : public IniFileTest, public ::testing::WithParamInterface<LeftoverCase> {};

}  // namespace

// A save killed between creating its temporary file and renaming it leaves the temporary
// behind; the next save removes those of its own that nobody is writing.
TEST_P(LeftoverTest, TheNextSaveRemovesOnlyStaleTemporariesOfItsOwn) {
  const LeftoverCase& c = GetParam();
  const fs::path leftover = dir_ / c.fileName;
  int held = -1;
  switch (c.kind) {
    case Leftover::File: writeBytes(leftover, "[COMMSET]\r\nCOMM"); break;
    case Leftover::FileBeingWritten:
      writeBytes(leftover, "[COMMSET]\r\nCOMM");
      held = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      // An flock lock belongs to the open file, not to the process, so a save that opens the
      // leftover itself meets this lock as it would another program's. LOCK_NB makes a lock
      // already taken fail the test instead of hanging it.
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
      break;
    case Leftover::Directory: fs::create_directory(leftover); break;
    // Points at the settings file, so following the link would reach the file being saved.
    case Leftover::Link: fs::create_symlink("default.ini", leftover); break;
  }
  IniFile(ini_.string()).WriteString("COMMSET", "COMMPORT", "COM4");
  if (held >= 0) ::close(held);
  // Looks at the entry without following it, so the link is judged by its own presence.
  EXPECT_EQ(fs::exists(fs::symlink_status(leftover)), !c.removed);
  EXPECT_EQ(readBytes(ini_), replaced(original_, "COMMPORT=COM3", "COMMPORT=COM4"));
  std::vector<std::string> expected{"default.ini"};
  if (!c.removed) expected.push_back(c.fileName);
  // A name with a leading dot sorts before default.ini, but default.ini.a1B2c3 after it.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir_), expected);
}

// The row that is removed has a dot, the file's own name, another dot and six characters. The
// others differ in one point: a held lock, a directory or link, a suffix of three or seven
// characters, no leading dot, or another file's name.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoverTest,
    ::testing::Values(LeftoverCase{"AStaleTemporaryIsRemoved", ".default.ini.a1B2c3", Leftover::File, true},
                      LeftoverCase{"OneBeingWrittenStays", ".default.ini.Zz9Yy8", Leftover::FileBeingWritten, false},
                      LeftoverCase{"ADirectoryOfSuchANameStays", ".default.ini.Qw12Er", Leftover::Directory, false},
                      LeftoverCase{"ALinkOfSuchANameStays", ".default.ini.Lk34Mn", Leftover::Link, false},
                      LeftoverCase{"ABackupStays", ".default.ini.bak", Leftover::File, false},
                      LeftoverCase{"SevenCharactersStay", ".default.ini.a1B2c3d", Leftover::File, false},
                      LeftoverCase{"WithoutTheLeadingDotStays", "default.ini.a1B2c3", Leftover::File, false},
                      LeftoverCase{"AnotherFilesTemporaryStays", ".other.ini.a1B2c3", Leftover::File, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct UnconvertibleCase {
  const char* name;
  std::string stored;    // the value's bytes in the file
  bool edit;             // the operator typed a new value
  std::string written;   // the value's bytes after the write
};
void PrintTo(const UnconvertibleCase& c, std::ostream* out) { *out << c.name; }

class UnconvertibleTest : public IniFileTest, public ::testing::WithParamInterface<UnconvertibleCase> {};

}  // namespace

// A value read and written back unedited keeps its bytes, even those that are no GBK: they
// read as U+FFFD and would otherwise come back as '?'.
TEST_P(UnconvertibleTest, AValueWrittenBackUneditedKeepsItsBytes) {
  const UnconvertibleCase& c = GetParam();
  // The comment line at the end also holds bytes that are no GBK; it must survive although no key
  // covers it.
  const std::string before = "[COMMSET]\r\nCOMMPORT=" + c.stored + "\r\nCOMMBAUD=9600\r\n; \xFF\xFE\r\n";
  writeBytes(ini_, before);
  IniFile ini(ini_.string());
  const std::string shown = ini.ReadString("COMMSET", "COMMPORT", "");
  // In the unedited case the write gets exactly what the read returned, replacement characters
  // included, and has to tell that from a new value.
  ini.WriteString("COMMSET", "COMMPORT", c.edit ? std::string("COM2") : shown);
  EXPECT_EQ(readBytes(ini_), "[COMMSET]\r\nCOMMPORT=" + c.written + "\r\nCOMMBAUD=9600\r\n; \xFF\xFE\r\n");
}

// Keeping the bytes does not extend to blanks: " COM3 " reads as COM3 and is stored so. An edit
// replaces the old bytes entirely, the invalid ones too.
INSTANTIATE_TEST_SUITE_P(
    Values, UnconvertibleTest,
    ::testing::Values(UnconvertibleCase{"InvalidBytesNotEdited", "COM\x80\xFF", false, "COM\x80\xFF"},
                      UnconvertibleCase{"ALoneLeadByteNotEdited", "/dev/tty\x81", false, "/dev/tty\x81"},
                      UnconvertibleCase{"InvalidBytesAmidGbkNotEdited", "\xB5\xE7\xFF\xC6\xBD", false,
                                        "\xB5\xE7\xFF\xC6\xBD"},
                      UnconvertibleCase{"InvalidBytesEdited", "COM\x80\xFF", true, "COM2"},
                      UnconvertibleCase{"GbkNotEdited", "\xB5\xE7\xC6\xBD", false, "\xB5\xE7\xC6\xBD"},
                      UnconvertibleCase{"BlanksAroundAreStillTidied", " COM3 ", false, "COM3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Found by fuzzing: a line break in a value made lines of its own, which could even open a
// section. A value stays on its key's line, each break stored as a space.
namespace {

struct LineBreakCase {
  const char* name;
  std::string value;
  std::string stored;  // the key's line as written
};
void PrintTo(const LineBreakCase& c, std::ostream* out) { *out << c.name; }

class LineBreakTest : public IniFileTest, public ::testing::WithParamInterface<LineBreakCase> {};

}  // namespace

TEST_P(LineBreakTest, AValueStaysOnItsLine) {
  const LineBreakCase& c = GetParam();
  // The second section holds the key that the smuggled text tries to set, so a value that broke
  // out of its line would change 220 or hide it.
  writeBytes(ini_, "[COMMSET]\r\nCOMMPORT=COM3\r\n[METERSET]\r\nCbox_105=220\r\n");
  IniFile ini(ini_.string());
  ini.WriteString("COMMSET", "COMMPORT", c.value);
  EXPECT_EQ(readBytes(ini_), "[COMMSET]\r\nCOMMPORT=" + c.stored + "\r\n[METERSET]\r\nCbox_105=220\r\n");
  EXPECT_EQ(ini.ReadString("METERSET", "Cbox_105", ""), "220");
  EXPECT_EQ(ini.ReadString("COMMSET", "Cbox_105", "absent"), "absent");
}

// The replacement goes character by character, so CR LF leaves two spaces and COM\r\n4 becomes
// COM, two spaces and 4. A lone line feed is stored as a space rather than trimmed away.
INSTANTIATE_TEST_SUITE_P(
    Values, LineBreakTest,
    ::testing::Values(LineBreakCase{"ALoneLineFeed", "\n", " "},
                      LineBreakCase{"CrLfInside", "COM\r\n4", "COM  4"},
                      LineBreakCase{"ALoneCarriageReturnInside", "COM\r4", "COM 4"},
                      LineBreakCase{"ASectionSmuggledIn", "COM4\n[METERSET]\nCbox_105=9", "COM4 [METERSET] Cbox_105=9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Found by fuzzing: a file whose last line ends in a lone carriage return took it for the
// file's line ending, and the key written after it joined that line, unreadable.
TEST_F(IniFileTest, ALoneCarriageReturnAtTheEndIsNoLineEnding) {
  // The carriage return stands alone, behind a section header, and behind a key.
  for (const std::string& before : {std::string("\r"), std::string("[S]\r"), std::string("[S]\nA=1\r")}) {
    writeBytes(ini_, before);
    IniFile ini(ini_.string());
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(ini.ReadString("S", "K", "absent"), "v") << ::testing::PrintToString(readBytes(ini_));
    // Just the third file has this key; its value must come back without the carriage return.
    if (before.find('A') != std::string::npos) {
      EXPECT_EQ(ini.ReadString("S", "A", "absent"), "1");
    }
  }
}
