// 查找控制器 offscreen against the paced simulator: from the port dialog to a chosen controller
// (its settings stored, 通讯地址 set, the port reopened), the window answering while the search
// runs, and 取消 ending it at once.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/controller_search_dialog.h"
#include "ui/uFrmSet.h"

namespace {

// capctl-sim --pace on a pty in the test's folder.
class PacedSimulator {
 public:
  // The pty link lives in the test's own folder, so its name cannot clash with another run's.
  PacedSimulator(const QTemporaryDir& folder, std::vector<std::string> extra)
      : link_(folder.filePath(QStringLiteral("controller")).toStdString()),
        process_(testsupport::binaryPath("capctl-sim"), [&] {
          // The fixed arguments come first and the test's own follow, so the second test's
          // simulator gets --frozen --pace --pty, the link, then --address 200.
          std::vector<std::string> args{"--frozen", "--pace", "--pty", link_};
          args.insert(args.end(), extra.begin(), extra.end());
          return args;
        }(), folder.path().toStdString()) {}
  // Waits for the link to appear, but stops early if the process has died; the last check turns
  // that early end into false.
  bool ready() {
    return process_.started() &&
           testsupport::waitUntil([&] { return std::filesystem::exists(link_) || !process_.running(); }) &&
           process_.running();
  }
  const std::string& link() const { return link_; }

 private:
  // Must stay declared before process_: members are initialized in declaration order, and the
  // argument list built for process_ reads link_.
  std::string link_;
  testsupport::ChildProcess process_;
};

class SearchDialogTest : public uitest::WindowTest {
 protected:
  // The default tells a key that was never written from one stored empty.
  std::string stored(const char* key) const {
    return settings::IniFile(settingsPath()).ReadString("COMMSET", key, "<absent>");
  }
  // Clearing odd parity leaves two parity settings, so the first test has at most 2 bauds x 2
  // parities x 8 addresses = 32 combinations to try.
  static void narrow(ui::ControllerSearchDialog* d, const QString& bauds, const QString& addresses) {
    d->baudEdit->setText(bauds);
    d->addressEdit->setText(addresses);
    d->parityOdd->setChecked(false);
  }
};

TEST_F(SearchDialogTest, AControllerChosenIsStoredAndAddressedAndThePortReopened) {
  PacedSimulator sim(folder, {"--baud", "19200", "--parity", "even", "--address", "7"});
  ASSERT_TRUE(sim.ready());
  // Stored before the window is built, because the window takes its port from the settings as it
  // starts.
  storePort(sim.link());
  TFrmMain window;
  ASSERT_NE(commlink::CommHandle, nullptr);

  bool portDialogFailed = false, searchFailed = false;
  std::vector<QString> row;
  bool portClosedWhileSearching = false;
  // Each handler is set up before the click that opens its dialog, since a modal dialog holds that
  // click until it closes; the search handler is therefore nested in the port dialog's.
  uitest::whenModal<TFrmSet>([&](TFrmSet* dialog) {
    uitest::whenModal<ui::ControllerSearchDialog>([&](ui::ControllerSearchDialog* search) {
      portClosedWhileSearching = commlink::CommHandle == nullptr;
      EXPECT_EQ(search->windowTitle(), "查找控制器");
      EXPECT_EQ(search->portsEdit->text().toStdString(), sim.link());
      narrow(search, QStringLiteral("9600,19200"), QStringLiteral("1-8"));
      search->startButton->click();
      // A row can appear while later combinations are still being tried, so the wait also needs
      // the search to be over before the final count is read.
      ASSERT_TRUE(uitest::waitUntil([&] { return search->resultList->rowCount() > 0 && !search->searching(); }));
      // The texts are copied out because the table's items do not outlive the dialog.
      for (int c = 0; c < search->resultList->columnCount(); ++c) row.push_back(search->resultList->item(0, c)->text());
      EXPECT_EQ(search->progressLabel->text(), "找到 1 台控制器");
      EXPECT_FALSE(search->noiseLabel->text().isEmpty()) << "9600 drew garbage from the controller at 19200";
      search->chooseButton->click();
    }, &searchFailed);
    dialog->SearchButton->click();
    // Choosing a controller should have closed the port dialog too; one still visible is recorded
    // as a failure and dismissed by its button.
    if (dialog->isVisible()) {
      portDialogFailed = true;
      dialog->RzBitBtn3->click();
    }
  }, &portDialogFailed);
  window.RzBitBtn3Click();
  ASSERT_FALSE(portDialogFailed);
  ASSERT_FALSE(searchFailed);

  EXPECT_TRUE(portClosedWhileSearching) << "the search needs the port the window held";
  // Stops here on a wrong column count, before the indexing below.
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[0].toStdString(), sim.link());
  EXPECT_EQ(row[1], "19200");
  EXPECT_EQ(row[2], "偶校验");
  EXPECT_EQ(row[3], "7");
  EXPECT_GT(row[4].toDouble(), 0.0);
  EXPECT_EQ(stored("COMMPORT"), sim.link());
  EXPECT_EQ(stored("COMMBAUD"), "19200");
  // Parity is stored as a number, 2 for even, the value of EVENPARITY in the status text below.
  EXPECT_EQ(stored("COMMPARITY"), "2");
  // The address is shown padded to three digits, 7 as 007.
  EXPECT_EQ(window.cid->currentText(), "007");
  EXPECT_NE(commlink::CommHandle, nullptr);
  EXPECT_EQ(window.COMMSTATE->text().toStdString(), "串口打开," + sim.link() + ",19200,EVENPARITY ");
}

TEST_F(SearchDialogTest, TheWindowAnswersWhileSearchingAndCancelEndsItAtOnce) {
  // At address 200 the controller is far up the range, so a search cancelled early has found
  // nothing.
  PacedSimulator sim(folder, {"--address", "200"});
  ASSERT_TRUE(sim.ready());
  ui::ControllerSearchDialog search(nullptr, QString::fromStdString(sim.link()), protocol::LineSetting{9600, platform::Parity::None});
  search.show();
  // 247 dead addresses at two settings: half a minute at least, were it not cancelled.
  narrow(&search, QStringLiteral("9600"), QStringLiteral("1-247"));
  ASSERT_TRUE(search.startSearch());
  EXPECT_FALSE(search.startButton->isEnabled());
  // The progress moves while the test's own events run: the window thread is never held.
  ASSERT_TRUE(uitest::waitUntil([&] { return search.progressBar->value() >= 3; }));
  EXPECT_TRUE(search.progressLabel->text().startsWith(QStringLiteral("正在尝试：")));
  EXPECT_TRUE(search.progressLabel->text().contains(QStringLiteral("剩余最多"))) << search.progressLabel->text().toStdString();
  // A zero timer fires only from the event loop, so its run shows that the window thread still
  // handles events during the search.
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  ASSERT_TRUE(uitest::waitUntil([&] { return timerRan; }));

  search.cancelButton->click();
  // The click only asks for the end; searching() is waited on before the final texts and buttons
  // are checked.
  ASSERT_TRUE(uitest::waitUntil([&] { return !search.searching(); }));
  EXPECT_EQ(search.progressLabel->text(), "已取消，找到 0 台");
  EXPECT_LT(search.progressBar->value(), 200);
  EXPECT_TRUE(search.startButton->isEnabled());
  EXPECT_TRUE(search.results().empty());
}

TEST_F(SearchDialogTest, RangesThatDoNotReadStartNothing) {
  ui::ControllerSearchDialog search(nullptr, QStringLiteral("COM1"), std::nullopt);
  // Both ends lie outside 1 to 247, the addresses Modbus gives to slaves.
  search.addressEdit->setText(QStringLiteral("0-300"));
  EXPECT_FALSE(search.startSearch());
  // Exactly one box, so the bad range is reported once, and no search is left running.
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "查找范围输入有误！");
  EXPECT_FALSE(search.searching());
}

}  // namespace
