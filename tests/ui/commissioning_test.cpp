// The engineering window's commissioning group against the frozen simulator: a set backed up,
// restored with its summary and read-back report, compared; a file the write checks refuse
// sends nothing; 保存参数 keeps only what the writes would send; the report as a PDF; and the
// status line tells the last thing done.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <nlohmann/json.hpp>

#include "protocol/parameter_set.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/commissioning_panel.h"
#include "ui/commissioning_report.h"
#include "ui/commissioning_testing.h"
#include "ui/engineering_window.h"

namespace {

using Json = nlohmann::ordered_json;

// The operator's answers, and what was asked.
struct Answers {
  // A test fills the queues before it presses a button. A prompt takes the front entry and removes
  // it, so the entries must stand in the order in which the panel asks.
  std::vector<QString> files;    // handed out in order
  std::vector<QString> texts;    // for askText, in order
  std::vector<int> choices;      // for choose, in order
  bool confirmWith = true;
  std::vector<QString> confirmations;  // the texts shown
  std::vector<QString> suggestions;    // the files suggested
  // The callbacks hold a pointer to this object, and the panel is handed a pointer to the prompts.
  // The object must therefore stay in place for as long as the prompts are installed; a copy would
  // still answer from the first one's queues.
  ui::CommissioningPrompts prompts{
      [this](QWidget*, const QString&, const QString& suggested, bool) {
        // Noted before the queue is looked at, so that a suggestion is kept even when no file is
        // handed out.
        suggestions.push_back(suggested);
        // A queue that has run out answers with an empty name, as Qt's own file dialogs do on 取消.
        if (files.empty()) return QString();
        const QString next = files.front();
        files.erase(files.begin());
        return next;
      },
      [this](QWidget*, const QString&, const QString& text) {
        confirmations.push_back(text);
        return confirmWith;
      },
      [this](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
        // No value, rather than an empty text, so that a cancelled question differs from one
        // answered with nothing.
        if (texts.empty()) return std::nullopt;
        const QString next = texts.front();
        texts.erase(texts.begin());
        return next;
      },
      [this](QWidget*, const QString&, const QString&, const QStringList&) {
        // Choices are indexes from 0, so -1 cannot be taken for the first one.
        if (choices.empty()) return -1;
        const int next = choices.front();
        choices.erase(choices.begin());
        return next;
      },
      // The print dialog's 打印 onto a file: the printer in PDF mode, no real printer.
      [this](QWidget*, QPrinter& printer) {
        if (printTo.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        return true;
      }};
  QString printTo;  // empty: 取消 in the print dialog
};

class CommissioningTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ui::setCommissioningPromptsForTesting(&answers.prompts);
  }
  // The prompts go first, so that nothing can still ask this fixture while the rest is taken down.
  // The window goes before the simulator, so that its port is not pulled from under it, and the
  // base class comes last, after what was built on top of it.
  void TearDown() override {
    ui::setCommissioningPromptsForTesting(nullptr);
    window.reset();
    simulator.reset();
    WindowTest::TearDown();
  }

  // Brings up the simulator, then the window on its port, then the engineering window through its
  // link. A failed assertion leaves only this method, which is why the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE: without that they would go on with null pointers.
  void start() {
    const std::string link = path("controller");
    simulator = std::make_unique<testsupport::ChildProcess>(
        testsupport::binaryPath("capctl-sim"), std::vector<std::string>{"--frozen", "--pty", link, "--log", path("sim.log")},
        folder.path().toStdString());
    ASSERT_TRUE(simulator->started());
    // The link to the pty is the sign that there is a port to open, so its path is stored only
    // after it exists.
    ASSERT_TRUE(uitest::waitUntil([&] { return std::filesystem::exists(link); }));
    storePort(link);
    window = std::make_unique<TFrmMain>();
    window->show();
    engineering = ui::engineeringWindowOf(*window);
    QTest::mouseClick(engineering->link(), Qt::LeftButton);
    panel = engineering->commissioningPanel();
    ASSERT_NE(panel, nullptr);
  }

  std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }
  QString qpath(const std::string& name) const { return QString::fromStdString(path(name)); }
  // The line begins with the time and two spaces, ten characters in all. Tests that compare the
  // message cut them off with substr(10): "14:05:09  读取成功" leaves "读取成功".
  std::string status() const { return engineering->statusLine()->text().toStdString(); }
  // Counts the requests with function 10 hex, Modbus's write of several registers, that the
  // simulator logged as received at address 01. The log is read from its start on each call, so
  // the count covers the whole test and not just the last step.
  int writesLogged() const {
    std::ifstream in(path("sim.log"));
    int writes = 0;
    for (std::string line; std::getline(in, line);) writes += line.find(" RX 01 10 ") != std::string::npos;
    return writes;
  }
  // Finds the button by its object name, not its caption. The tests look at the status line and
  // the dialogs right after this call, without waiting, so they rely on the panel's work being
  // done when click() returns.
  void press(const char* name) {
    auto* button = panel->findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Changes single values in a saved file and leaves the rest alone: the ordered JSON type keeps
  // the keys in the order in which they were read.
  void edit(const std::string& file, const std::function<void(Json&)>& change) {
    Json json = Json::parse(testsupport::readBytes(file));
    change(json);
    testsupport::writeBytes(file, json.dump(2));
  }

  Answers answers;
  std::unique_ptr<testsupport::ChildProcess> simulator;
  std::unique_ptr<TFrmMain> window;
  ui::EngineeringWindow* engineering = nullptr;
  ui::CommissioningPanel* panel = nullptr;
};

// The steps build on one another. The backup is copied and edited into another site's set, that
// set is restored, and the comparisons that follow come out as they do only because the restore
// has changed the controller.
TEST_F(CommissioningTest, BacksUpRestoresWithReadBackAndCompares) {
  ASSERT_NO_FATAL_FAILURE(start());
  answers.files = {qpath("backup.capctl.json")};
  press("ParameterBackup");
  ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_EQ(status().substr(10), "参数备份成功：" + path("backup.capctl.json"));
  // Suggested beside default.ini, named by the address and the time.
  ASSERT_EQ(answers.suggestions.size(), 1u);
  // The time differs from run to run, so only the shape is matched: address 1, eight digits, six
  // digits and the ending.
  EXPECT_TRUE(std::regex_search(answers.suggestions[0].toStdString(), std::regex(R"(/1-\d{8}-\d{6}\.capctl\.json$)")))
      << answers.suggestions[0].toStdString();
  const auto backup = protocol::loadParameterFile(path("backup.capctl.json"));
  // The result holds either the file or an error text. The text is fetched only when the assertion
  // fails, and the test then ends before the lines below ask for the file.
  ASSERT_TRUE(std::holds_alternative<protocol::ParameterFile>(backup)) << std::get<std::string>(backup);
  EXPECT_EQ(std::get<protocol::ParameterFile>(backup).set.find("PT1")->value, 220);
  EXPECT_EQ(std::get<protocol::ParameterFile>(backup).address, 1);

  // Another site's set: PT1 35000 and CT1 600, restored to the address in 通讯地址.
  std::filesystem::copy_file(path("backup.capctl.json"), path("site.capctl.json"));
  edit(path("site.capctl.json"), [](Json& j) {
    j["parameters"]["PT1"]["value"] = 35000;
    j["parameters"]["CT1"]["value"] = 600;
  });
  answers.files = {qpath("site.capctl.json")};
  // Typed with leading zeros, as the address list shows it; the summary must then speak of address
  // 1.
  answers.texts = {QStringLiteral("001")};
  press("ParameterRestore");
  ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  ASSERT_EQ(answers.confirmations.size(), 1u);
  const std::string summary = answers.confirmations[0].toStdString();
  // The searched text runs straight on from PT1 to CT1, so it also shows that the unchanged PT2 is
  // not listed between them.
  EXPECT_NE(summary.find("地址 1：\n    PT1： 220 V → 35000 V\n    CT1： 5 A → 600 A"), std::string::npos) << summary;
  ASSERT_NE(panel->restoreReportDialog(), nullptr);
  const std::string report =
      panel->restoreReportDialog()->findChild<QPlainTextEdit*>(QStringLiteral("RestoreReportText"))->toPlainText().toStdString();
  EXPECT_NE(report.find("地址 1：全部写入并读回一致"), std::string::npos) << report;
  EXPECT_NE(report.find("PT1： 220 V → 35000 V  已写入，读回一致"), std::string::npos) << report;
  EXPECT_EQ(writesLogged(), 2) << "the PT and the CT1 groups, once each";
  EXPECT_EQ(status().substr(10), "参数恢复成功：1 个地址");
  EXPECT_EQ(window->entryText("Cbox_105"), "35000") << "the read-back fills the page";

  // The file against the controller: the same; against the backup: two rows highlighted.
  answers.files = {qpath("site.capctl.json")};
  // Choice 0 sets one file against the controller; choice 1, further down, sets two files against
  // each other and so needs two names in the queue.
  answers.choices = {0};
  press("ParameterCompare");
  ASSERT_NE(panel->comparisonDialog(), nullptr);
  // The pointer is used again after the second comparison, so the dialog and its label have to be
  // kept and refilled, not built anew.
  auto* summaryLabel = panel->comparisonDialog()->findChild<QLabel*>(QStringLiteral("ComparisonSummary"));
  EXPECT_EQ(summaryLabel->text(), "参数相同");
  answers.files = {qpath("site.capctl.json"), qpath("backup.capctl.json")};
  answers.choices = {1};
  press("ParameterCompare");
  EXPECT_EQ(summaryLabel->text(), "2 项不同（已突出显示）");
  auto* table = panel->comparisonDialog()->findChild<QTableWidget*>(QStringLiteral("ComparisonTable"));
  // Equal parameters keep their rows as well: 15 rows, of which 2 differ.
  ASSERT_EQ(table->rowCount(), 15);
  EXPECT_EQ(table->item(0, 0)->text(), "PT1：");
  // The first file handed out fills column 1 and the second column 2, so the site's 35000 stands
  // left of the backup's 220.
  EXPECT_EQ(table->item(0, 1)->text(), "35000 V");
  EXPECT_EQ(table->item(0, 2)->text(), "220 V");
  EXPECT_EQ(table->item(0, 1)->background().color(), QColor(0xFF, 0xE0, 0x80));
  // An equal row has no brush set at all, rather than a second colour.
  EXPECT_EQ(table->item(1, 1)->background().style(), Qt::NoBrush) << "PT2 is the same";
  EXPECT_EQ(writesLogged(), 2) << "a comparison writes nothing";
  // Pictures are saved only when the variable names a folder; the checks do not depend on them.
  if (const char* keep = std::getenv("CAPCTL_KEEP_SCREENSHOTS")) {
    engineering->grab().save(QString::fromUtf8(keep) + QStringLiteral("/engineering.png"));
    panel->comparisonDialog()->grab().save(QString::fromUtf8(keep) + QStringLiteral("/comparison.png"));
    panel->restoreReportDialog()->grab().save(QString::fromUtf8(keep) + QStringLiteral("/restore.png"));
  }
}

TEST_F(CommissioningTest, AFileTheWriteChecksRefuseSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  answers.files = {qpath("backup.capctl.json")};
  press("ParameterBackup");
  // The file remains well-formed JSON with a number in place; it is the value 123 that the check
  // on the PT parameters turns down, with the same text as when it is typed on the page.
  edit(path("backup.capctl.json"), [](Json& j) { j["parameters"]["PT2"]["value"] = 123; });
  answers.files = {qpath("backup.capctl.json")};
  answers.texts = {QStringLiteral("1")};
  press("ParameterRestore");
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"PT参数输入有误！"});
  // No question was recorded, so the refusal came before the operator was asked to confirm
  // anything.
  EXPECT_TRUE(answers.confirmations.empty());
  EXPECT_EQ(writesLogged(), 0);

  // A file that is no parameter file says so in the same box.
  recorder.boxes.clear();
  testsupport::writeBytes(path("bad.capctl.json"), "{\"schema\": \"capctl-parameter-set\", \"version\": 3}");
  answers.files = {qpath("bad.capctl.json")};
  press("ParameterRestore");
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"参数文件版本 3 不受支持（本软件读取版本 1）"});
  // The count runs from the start of the simulator, so 0 covers both refused restores.
  EXPECT_EQ(writesLogged(), 0);
}

TEST_F(CommissioningTest, ABackupIntoAFolderThatIsGoneSaysWhereAndWhy) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Nothing makes the folder "gone", so the save fails for a reason that the message can name.
  answers.files = {qpath("gone/backup.capctl.json")};
  press("ParameterBackup");
  const std::string message = "参数文件保存失败：" + path("gone/backup.capctl.json") + "（文件夹不存在）";
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{message});
  EXPECT_EQ(status().substr(10), message);
}

TEST_F(CommissioningTest, SaveParametersKeepsOnlyWhatTheWritesWouldSend) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The refused value comes first, while the key is still absent from the settings file; after an
  // accepted one, its absence could no longer be checked.
  window->setEntryText("Cbox_107", "123");
  window->component<QPushButton>(QStringLiteral("RzBitBtn13"))->click();
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"PT参数输入有误！"});
  // "none" is the default for a missing key, so getting it back shows that nothing was written,
  // not even an empty value.
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("METERSET", "Cbox_107", "none"), "none");
  recorder.boxes.clear();
  window->setEntryText("Cbox_107", "380");
  window->component<QPushButton>(QStringLiteral("RzBitBtn13"))->click();
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("METERSET", "Cbox_107", "none"), "380");
}

TEST_F(CommissioningTest, TheStatusLineTellsTheLastThingDone) {
  ASSERT_NO_FATAL_FAILURE(start());
  window->setEntryText("Cbox_108", "600");
  window->component<QPushButton>(QStringLiteral("RzBitBtn17"))->click();
  // The click only starts the write; its answer arrives through the event loop, which this wait
  // keeps running.
  ASSERT_TRUE(uitest::waitUntil([&] { return status().find("写入成功") != std::string::npos; })) << status();
  window->component<QPushButton>(QStringLiteral("RzBitBtn27"))->click();
  // Waits for a different text than the write's, so the message left over from it cannot end the
  // wait early.
  ASSERT_TRUE(uitest::waitUntil([&] { return status().find("读取成功") != std::string::npos; })) << status();
  // regex_match takes in the whole line, so the read's message must have replaced the write's and
  // not been added to it.
  EXPECT_TRUE(std::regex_match(status(), std::regex(R"(\d\d:\d\d:\d\d  读取成功)"))) << status();
}

TEST_F(CommissioningTest, TheReportAsksSiteAndOperatorRemembersThemAndSavesAPdf) {
  if (std::system("command -v pdftotext >/dev/null") != 0) GTEST_SKIP() << "poppler-utils is not installed";
  ASSERT_NO_FATAL_FAILURE(start());
  // The site is asked for first and the operator second; the settings read below would show them
  // swapped.
  answers.texts = {QStringLiteral("三号变电站"), QStringLiteral("李工")};
  answers.files = {qpath("report.pdf")};
  press("CommissioningReport");
  ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_EQ(status().substr(10), "调试报告已保存：" + path("report.pdf"));
  const settings::IniFile ini(settingsPath());
  EXPECT_EQ(ini.ReadString("REPORT", "SITE", ""), "三号变电站");
  EXPECT_EQ(ini.ReadString("REPORT", "OPERATOR", ""), "李工");
  ASSERT_EQ(std::system(("pdftotext '" + path("report.pdf") + "' '" + path("report.txt") + "'").c_str()), 0);
  std::string text = testsupport::readBytes(path("report.txt"));
  // Where pdftotext puts spaces depends on the layout, so they are all removed and the expected
  // words are written without them, as in "UATHD3.4%".
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  for (const char* expected : {"三号变电站", "李工", "capctl-commtest", "230.4V", "投入8路", "UATHD3.4%", "继电器方式"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// 打印… through the print dialog onto a printer in PDF mode: the same pages as the PDF, with
// the window's traffic since the port opened (the reads before the report among it) and its
// response times.
TEST_F(CommissioningTest, ThePrintedReportCountsTheTrafficSinceThePortOpened) {
  if (std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") != 0)
    GTEST_SKIP() << "poppler-utils is not installed";
  ASSERT_NO_FATAL_FAILURE(start());
  // Two reads of the parameter page before the report, which the report's figures hold.
  for (int i = 1; i <= 2; ++i) {
    window->component<QPushButton>(QStringLiteral("RzBitBtn27"))->click();
    ASSERT_TRUE(uitest::waitUntil([&] { return status().find("读取成功") != std::string::npos; })) << status();
    // Puts an empty message in place of the last one. Without it the second round would find the
    // first round's 读取成功 and go on before its own read was done.
    engineering->note(protocol::statusNote(""));
  }
  answers.texts = {QStringLiteral("三号变电站"), QStringLiteral("李工")};
  answers.printTo = qpath("printed.pdf");
  press("CommissioningReportPrint");
  ASSERT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  EXPECT_EQ(status().substr(10), "调试报告已打印");
  std::ifstream log(path("sim.log"));
  int requests = 0;
  // The simulator's log is a second witness: it counts what arrived, independently of the window's
  // own statistics.
  for (std::string line; std::getline(log, line);) requests += line.find(" RX ") != std::string::npos;
  EXPECT_GT(requests, 2);

  // -layout keeps the figures of one row on one line, so that they stand side by side once the
  // spaces are gone.
  ASSERT_EQ(std::system(("pdftotext -layout '" + path("printed.pdf") + "' '" + path("printed.txt") + "'").c_str()), 0);
  std::string text = testsupport::readBytes(path("printed.txt"));
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  // Each request must also count as answered well: with 7 in the log the text is "请求7正常7CRC错误0".
  const std::string counted = "请求" + std::to_string(requests) + "正常" + std::to_string(requests) + "CRC错误0";
  for (const std::string& expected : {std::string("三号变电站"), std::string("230.4V"), std::string("投入8路"),
                                     std::string("通讯统计（自串口打开以来）"), counted, std::string("无应答0"),
                                     std::string("未请求0"), std::string("响应时间p50")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Response times vary, so only the form is checked: digits, a point, one more digit and the
  // unit.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(响应时间p99\d+\.\dms)"))) << text;
  // A pipeline's status is that of its last command, so 0 means that grep found the page count.
  EXPECT_EQ(std::system(("pdfinfo '" + path("printed.pdf") + "' | grep -q 'Pages: *2'").c_str()), 0);
  if (const char* keep = std::getenv("CAPCTL_KEEP_SCREENSHOTS")) {
    EXPECT_EQ(std::system(("pdftoppm -r 60 -png '" + path("printed.pdf") + "' '" + keep + "/printed'").c_str()), 0);
  }

  // 取消 in the print dialog prints nothing and says so.
  answers.texts = {QStringLiteral("三号变电站"), QStringLiteral("李工")};
  // With no file name the print prompt returns false, as on 取消. Site and operator are queued again
  // because the first report used them up.
  answers.printTo.clear();
  press("CommissioningReportPrint");
  EXPECT_EQ(status().substr(10), "调试报告打印已取消");
}

// The trend page's last hour on page 2, and what failed named there; no controller needed.
TEST(CommissioningReport, DrawsTheTrendAndNamesWhatFailed) {
  if (std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") != 0)
    GTEST_SKIP() << "poppler-utils is not installed";
  testsupport::TempDir dir;
  protocol::CommissioningData data;
  data.time = "2026-01-31 14:05:09";
  // 600 samples five seconds apart fill these 50 minutes: the last lies 2995 seconds after the
  // start, just before now and well within the hour drawn.
  const auto start = std::chrono::system_clock::now() - std::chrono::minutes(50);
  for (int i = 0; i < 600; ++i) {
    protocol::CyclicSample sample;
    // Power factors, voltages, then currents, by phase. Phase A moves so that its curves have a
    // shape: the factor steps through 0.95, 0.96 and 0.97, the voltage runs from 230.0 to 230.9
    // and the current climbs from 100 to 111.98. The other phases stay level.
    sample.values = {0.95 + 0.01 * (i % 3), 0.96, 0.97, 230 + (i % 10) * 0.1, 229.8, 231.1, 100 + i * 0.02, 116.9, 101.9};
    data.trend.push_back({start + std::chrono::seconds(5 * i), sample});
  }
  // Apart from the time, the trend and this problem the data stays as constructed, which is where
  // the report's 未读到 comes from.
  data.problems = {"电度：无应答"};
  const QString pdf = QString::fromStdString((dir / "trend.pdf").string());
  ASSERT_EQ(ui::writeCommissioningReport(data, pdf), QString());
  const std::string text = dir.path().string() + "/trend.txt";
  ASSERT_EQ(std::system(("pdftotext '" + pdf.toStdString() + "' '" + text + "'").c_str()), 0);
  const std::string content = testsupport::readBytes(text);
  // The spaces are left in here, so the labels are written with theirs, as in "电压 (V)".
  for (const char* expected : {"电压 (V)", "UA", "电流 (A)", "IC", "功率因数", "C相", "读取失败", "电度：无应答", "未读到"})
    EXPECT_NE(content.find(expected), std::string::npos) << expected << "\n" << content;
  if (const char* keep = std::getenv("CAPCTL_KEEP_SCREENSHOTS")) {
    // Draws page 2 alone, the one with the trend.
    EXPECT_EQ(std::system(("pdftoppm -r 60 -png -f 2 -l 2 '" + pdf.toStdString() + "' '" + keep + "/trend'").c_str()), 0);
  }
}

}  // namespace
