// Parameter files and the report against two frozen simulators: a set saved from one, applied
// to the other and compared; bad files that send nothing; a write refused by the controller
// named while the others are done; the report's PDF read back as text and drawn.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "protocol/parameter_set.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/files.h"

namespace {

using namespace clitest;
using Json = nlohmann::ordered_json;

Json loadJson(const std::filesystem::path& path) { return Json::parse(testsupport::readBytes(path)); }

void saveJson(const std::filesystem::path& path, const Json& json) { testsupport::writeBytes(path, json.dump(2)); }

// The first JSON line of capctl-read's output.
Json jsonLine(const std::string& out) { return Json::parse(splitLines(out).at(0)); }

class ParameterFilesTest : public ::testing::Test {
 protected:
  // Each simulator gets its own folder, and the folders are declared first because the simulators
  // start from them.
  TempDir dir, otherDir;
  Simulator source{dir, {"--frozen"}};
  Simulator target{otherDir, {"--frozen"}};
  void SetUp() override {
    ASSERT_TRUE(source.ready()) << source.process().standardError();
    ASSERT_TRUE(target.ready()) << target.process().standardError();
  }
};

TEST_F(ParameterFilesTest, SavedFromOneAppliedToAnotherLeavesNoDifference) {
  for (const std::vector<std::string>& write : {std::vector<std::string>{"set-pt", "35000", "380"},
                                                {"set-ct", "600"}, {"set-mode", "energy"}, {"set-interval", "0"}})
    ASSERT_EQ(runReadOn(source, dir, write).status, 0);
  const auto file = dir / "set.capctl.json";
  const ReadRun save = runReadOn(source, dir, {"params", "--save", file.string()});
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_NE(save.err.find("saved " + file.string()), std::string::npos) << save.err;

  // The file's numbers and keys are those of the JSON reading.
  const Json saved = loadJson(file);
  EXPECT_EQ(saved["schema"], "capctl-parameter-set");
  EXPECT_EQ(saved["address"], 1);
  const Json reading = jsonLine(runReadOn(source, dir, {"--format", "json", "params"}).out);
  // Each value in the file has to equal the one under the same key in a fresh JSON reading, so the
  // two forms cannot drift apart.
  for (const auto& [key, parameter] : saved["parameters"].items()) EXPECT_EQ(reading[key], parameter["value"]) << key;
  // The two registers hold the value in base 10000, high part first: 3 * 10000 + 5000 = 35000.
  EXPECT_EQ(saved["parameters"]["PT1"]["registers"], Json::array({3, 5000}));
  EXPECT_EQ(saved["parameters"]["mode"]["value"], "energy");

  const ReadRun before = runReadOn(target, otherDir, {"diff", file.string()});
  // diff ends with 1 when it finds differences and with 0 when it finds none, as checked again
  // after the apply.
  EXPECT_EQ(before.status, 1) << before.err;
  // The file's value comes first and the controller's second; the star marks a row that differs.
  EXPECT_NE(before.out.find("* PT1             35000                   220"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("5 differences"), std::string::npos) << before.out;

  const ReadRun apply = runReadOn(target, otherDir, {"apply", file.string(), "--yes"});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_NE(apply.out.find("PT1             220 -> 35000            written, read back"), std::string::npos) << apply.out;
  EXPECT_NE(apply.out.find("mode            relay -> energy         written, read back"), std::string::npos) << apply.out;

  const ReadRun after = runReadOn(target, otherDir, {"diff", file.string()});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_NE(after.out.find("0 differences"), std::string::npos) << after.out;

  // Two files side by side need no port.
  const auto copy = otherDir / "copy.capctl.json";
  ASSERT_EQ(runReadOn(target, otherDir, {"params", "--save", copy.string()}).status, 0);
  const ReadRun files = runRead(dir, {"diff", file.string(), copy.string()});
  EXPECT_EQ(files.status, 0) << files.out << files.err;

  // Applied again, nothing is written.
  const std::size_t requests = loggedRequests(target.log()).size();
  const ReadRun again = runReadOn(target, otherDir, {"apply", file.string(), "--yes"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to change"), std::string::npos) << again.out;
  // Reading the parameters takes 7 requests. The log is written by another process, so the test
  // waits for them to show up before it checks them.
  ASSERT_TRUE(waitForLineCount(target.log(), " RX ", requests + 7));
  const auto logged = loggedRequests(target.log());
  // A logged request is hex with blanks between the bytes, so characters 3 and 4 are the function
  // code; 10 is Write Multiple Registers, which must not occur here.
  for (std::size_t i = requests; i < logged.size(); ++i) EXPECT_NE(logged[i].substr(3, 2), "10") << logged[i];
}

TEST_F(ParameterFilesTest, AFolderGetsOneFilePerAddressNamedByTime) {
  const ReadRun save = runReadOn(source, dir, {"params", "--save", otherDir.path().string()});
  ASSERT_EQ(save.status, 0) << save.err;
  std::vector<std::string> saved;
  // The target simulator was given this folder too, so files with another ending are passed over.
  for (const auto& entry : std::filesystem::directory_iterator(otherDir.path()))
    if (entry.path().string().ends_with(".capctl.json")) saved.push_back(entry.path().filename().string());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(std::regex_match(saved[0], std::regex(R"(1-\d{8}-\d{6}\.capctl\.json)"))) << saved[0];
}

TEST_F(ParameterFilesTest, ASaveThatFailsSaysWhereAndWhy) {
  // The folder none is never created, so the save fails on its missing parent folder and not on
  // the file itself.
  const auto file = dir / "none" / "set.capctl.json";
  const ReadRun save = runReadOn(source, dir, {"params", "--save", file.string()});
  EXPECT_EQ(save.status, 1);
  EXPECT_NE(save.err.find("参数文件保存失败：" + file.string() + "（文件夹不存在）"), std::string::npos) << save.err;
}

// One write refused by the controller: the first write of the apply (the PT group) gets an
// exception, the CT group is still written, and the report names both.
TEST(ParameterApply, AWriteTheControllerRefusesIsNamedAndTheOthersAreDone) {
  TempDir dir, otherDir;
  Simulator source{dir, {"--frozen"}};
  // Its 15th reply: 7 of a reading first, 7 of the apply's own reading, then the first write.
  Simulator target{otherDir, {"--frozen", "--exception", "15", "--exception-code", "4"}};
  ASSERT_TRUE(source.ready() && target.ready());
  ASSERT_EQ(runReadOn(source, dir, {"set-pt", "35000", "380"}).status, 0);
  ASSERT_EQ(runReadOn(source, dir, {"set-ct", "600"}).status, 0);
  const auto file = dir / "set.capctl.json";
  ASSERT_EQ(runReadOn(source, dir, {"params", "--save", file.string()}).status, 0);
  // Uses up the target's replies 1 to 7. Without it the PT write would get reply 8, and the
  // exception set for reply 15 would miss it.
  ASSERT_EQ(runReadOn(target, otherDir, {"params"}).status, 0);

  const ReadRun apply = runReadOn(target, otherDir, {"apply", file.string(), "--yes"});
  EXPECT_EQ(apply.status, 7) << apply.out << apply.err;
  // PT1 and PT2 travel in one write, so a single exception fails both rows; the apply then goes on
  // to the CT group.
  EXPECT_NE(apply.out.find("PT1             220 -> 35000            FAILED: exception 04"), std::string::npos) << apply.out;
  EXPECT_NE(apply.out.find("PT2             220 -> 380              FAILED: exception 04"), std::string::npos) << apply.out;
  EXPECT_NE(apply.out.find("CT1             5 -> 600                written, read back"), std::string::npos) << apply.out;
  // Nothing was asked twice: one PT write, one CT write.
  int writes = 0;
  for (const std::string& request : loggedRequests(target.log())) writes += request.substr(3, 2) == "10";
  EXPECT_EQ(writes, 2);
}

// A bad file: what to do to the saved one, and what capctl-read must say.
struct BadFile {
  // spoil changes a good saved file in place, and message is a part of what must appear on stderr.
  // Cases that diff can still show set readable; the rest leave it false.
  const char* name;
  std::function<void(const std::filesystem::path&)> spoil;
  std::string message;
  bool readable = false;  // refused by the write checks only: diff still shows it
};
// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFileTest : public ::testing::TestWithParam<BadFile> {
 protected:
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
};

// The save gives a valid file to spoil and a known count of 7 requests. apply and diff then run
// with a live controller at hand, and the count has to be 7 still at the end: a bad file is
// refused before the controller is even read.
TEST_P(BadFileTest, IsRefusedAndNothingIsSent) {
  ASSERT_TRUE(sim.ready());
  const auto file = dir / "set.capctl.json";
  ASSERT_EQ(runReadOn(sim, dir, {"params", "--save", file.string()}).status, 0);
  ASSERT_TRUE(waitForLineCount(sim.log(), " RX ", 7));
  GetParam().spoil(file);
  for (const std::string verb : {"apply", "diff"}) {
    // A value out of range is still well formed, so diff can show it and only apply has to refuse
    // it.
    if (verb == "diff" && GetParam().readable) continue;
    std::vector<std::string> args{verb, file.string()};
    // With --yes given, a refusal cannot come from a missing confirmation.
    if (verb == "apply") args.push_back("--yes");
    const ReadRun run = runReadOn(sim, dir, args);
    EXPECT_EQ(run.status, 2) << verb << run.out;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << verb << " " << run.err;
  }
  EXPECT_EQ(loggedRequests(sim.log()).size(), 7u) << "a request after the save";
}

// Changes one thing in an otherwise valid file, so the message can be traced to that change alone.
void editJson(const std::filesystem::path& file, const std::function<void(Json&)>& edit) {
  Json json = loadJson(file);
  edit(json);
  saveJson(file, json);
}

// Only the two range cases are readable: their keys and types are right, and the value is judged
// when it is to be written. resize_file extends the last file to 100 * 1048576 = 104857600 bytes,
// which is refused for its size.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFile{"NotJson", [](const auto& f) { testsupport::writeBytes(f, "[METERSET]\nCbox_105=220\n"); },
                "参数文件不是有效的 JSON"},
        BadFile{"OtherVersion", [](const auto& f) { editJson(f, [](Json& j) { j["version"] = 7; }); },
                "参数文件版本 7 不受支持（本软件读取版本 1）"},
        BadFile{"LacksAParameter", [](const auto& f) { editJson(f, [](Json& j) { j["parameters"].erase("relay2_width"); }); },
                "参数文件缺少字段：parameters.relay2_width"},
        BadFile{"WrongType", [](const auto& f) { editJson(f, [](Json& j) { j["parameters"]["CT1"]["value"] = "600"; }); },
                "parameters.CT1.value 应为整数"},
        BadFile{"Pt2OutOfRange", [](const auto& f) { editJson(f, [](Json& j) { j["parameters"]["PT2"]["value"] = 123; }); },
                "PT参数输入有误！", true},
        BadFile{"Relay2WidthOutOfRange",
                [](const auto& f) { editJson(f, [](Json& j) { j["parameters"]["relay2_width"]["value"] = 50; }); },
                "继电器参数输入有误！", true},
        BadFile{"HundredMegabytes", [](const auto& f) { std::filesystem::resize_file(f, 100u << 20); }, "参数文件过大"}),
    [](const auto& info) { return std::string(info.param.name); });

// command -v succeeds only for a program that can be found, and && makes system return 0 only when
// both are there.
bool havePoppler() { return std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") == 0; }

// A build without the window (the thread sanitizer's) has no renderer: capctl-read says so.
bool drawsNoPdf(const ReadRun& run) { return run.status == 1 && run.err.find("built without the window") != std::string::npos; }

TEST(Report, HoldsTheControllersValuesAsText) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils is not installed (the test command installs it)";
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
  ASSERT_TRUE(sim.ready());
  const auto pdf = dir / "report.pdf";
  const ReadRun report = runReadOn(sim, dir, {"report", "--out", pdf.string(), "--site", "二号变电站", "--operator", "张工"});
  // Comes before the status check because a build without a renderer also ends with 1, which would
  // fail the test where it should be skipped.
  if (drawsNoPdf(report)) GTEST_SKIP() << report.err;
  ASSERT_EQ(report.status, 0) << report.err;
  const auto text = dir / "report.txt";
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
  // pdftotext keeps a blank between Latin and Chinese text only where it sees a gap; compare
  // without blanks.
  const auto squeezed = [](std::string t) {
    // remove moves the kept characters to the front and erase cuts off the tail. The expected
    // strings go through the same function, so 230.4 V is looked up as 230.4V.
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  const std::string content = squeezed(testsupport::readBytes(text));
  for (const char* expected : {"调试报告", "二号变电站", "张工", "230.4 V", "107.3 A", "0.971", "投入 8 路", "12345.6 kWh",
                               "UA THD 3.4 %", "IA THD 19.6 %", "PT1：", "继电器方式", "第 1 页 / 共 2 页", "第 2 页 / 共 2 页"})
    EXPECT_NE(content.find(squeezed(expected)), std::string::npos) << expected << "\n" << content;
  // Two pages, and the first drawn: a PNG that a person can look at.
  ASSERT_EQ(std::system(("pdftoppm -r 50 -png -f 1 -l 1 '" + pdf.string() + "' '" + (dir / "page").string() + "'").c_str()), 0);
  // pdftoppm adds the page number to the prefix it is given, so page becomes page-1.png.
  EXPECT_TRUE(std::filesystem::exists(dir / "page-1.png"));
  // The variable holds a target path. The picture is copied there because it otherwise sits in the
  // test's temporary folder, and a file from an earlier run is replaced.
  if (const char* keep = std::getenv("CAPCTL_KEEP_REPORT")) std::filesystem::copy_file(dir / "page-1.png", keep,
                                                                                   std::filesystem::copy_options::overwrite_existing);
}

TEST(Report, AnUnwritableTargetSaysWhereAndWhy) {
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
  ASSERT_TRUE(sim.ready());
  const auto pdf = dir / "none" / "report.pdf";
  const ReadRun report = runReadOn(sim, dir, {"report", "--out", pdf.string()});
  // A missing renderer and a failed save both end with status 1, so the first has to be ruled out
  // by its message.
  if (drawsNoPdf(report)) GTEST_SKIP() << report.err;
  EXPECT_EQ(report.status, 1);
  EXPECT_NE(report.err.find("报告保存失败：" + pdf.string() + "（文件夹不存在）"), std::string::npos) << report.err;
}

}  // namespace
