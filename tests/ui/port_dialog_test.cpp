// The port settings dialog: what it shows, what OK writes, the port close on edit, the reopen.
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/uFrmSet.h"

namespace {

// Exercises the port dialog in two ways: alone, to see what it shows and what OK writes, and
// opened from a main window, to follow the port through close and reopen. storePort prepares the
// settings, stored reads them back, commlink::CommHandle tells whether the port is open, and
// recorder collects the messages. In the second way the window must be built after storePort,
// because its start opens the port that the dialog then works on. The action given to runDialog
// has to close the dialog, and the window is checked once runDialog returns.
class PortDialogTest : public uitest::WindowTest {
 protected:
  // Opens the file anew on each call, so it sees what the dialog just wrote. The default
  // "<absent>" tells a missing key from an empty value.
  std::string stored(const char* key) const {
    return settings::IniFile(settingsPath()).ReadString("COMMSET", key, "<absent>");
  }
  static void typeInto(ui::EntryBox* entry, const QString& text) {
    // With everything selected the first key replaces the old text, and the rest are appended to
    // it.
    entry->lineEdit()->selectAll();
    QTest::keyClicks(entry->lineEdit(), text);
  }
  // Opens the dialog from the main window as the operator does; act runs while it is up
  // and must end it.
  void runDialog(TFrmMain& window, std::function<void(TFrmSet*)> act) {
    // The action has to be registered before RzBitBtn3Click, because that call returns only after
    // the dialog has closed. The flag and the captured references are locals, which stay alive for
    // that whole time.
    bool failed = false;
    uitest::whenModal<TFrmSet>(std::move(act), &failed);
    window.RzBitBtn3Click();
    EXPECT_FALSE(failed) << "the port dialog did not come up";
  }
};

TEST_F(PortDialogTest, WithoutSettingsFileShowsTheDefaults) {
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommPort->currentText(), "COM1");
  EXPECT_EQ(dialog->CommBaud->currentText(), "9600");
  EXPECT_EQ(dialog->CommParity->currentText(), "无校验");
  EXPECT_EQ(dialog->CommParity->currentIndex(), 0);
  EXPECT_EQ(dialog->windowTitle(), "通讯口配置");
  EXPECT_EQ(dialog->size(), QSize(435, 294));
  EXPECT_EQ(dialog->CommBaud->count(), 7);
  // This dialog is never closed, so nothing else frees it.
  delete dialog.data();
}

TEST_F(PortDialogTest, AStoredPortTheMachineDoesNotReportIsShownAndWrittenBackUnchanged) {
  storePort("COM77");
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommPort->currentText(), "COM77");
  // The stored port is shown as free text and is not added to the list of ports.
  EXPECT_EQ(dialog->CommPort->findText("COM77"), -1);
  dialog->RzBitBtn2Click();
  // The result is read after the handler has closed the dialog, so the dialog must not be
  // destroyed within that call.
  EXPECT_EQ(dialog->result(), TFrmSet::mrOk);
  EXPECT_EQ(stored("COMMPORT"), "COM77");
  EXPECT_EQ(stored("COMMBAUD"), "9600");
  EXPECT_EQ(stored("COMMPARITY"), "0");
}

TEST_F(PortDialogTest, AParityOutsideTheItemsChoosesNoneAndOkWritesMinusOne) {
  // Parity is stored as an item index, and 5 lies beyond the last item. The box then chooses none,
  // and OK replaces the 5 with the index it reads back, -1.
  storePort("COM2", 4800, 5);
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommParity->currentIndex(), -1);
  EXPECT_EQ(dialog->CommBaud->currentText(), "4800");
  dialog->RzBitBtn2Click();
  EXPECT_EQ(stored("COMMPARITY"), "-1");
}

TEST_F(PortDialogTest, TypedValuesAreStoredAsTyped) {
  storePort("COM1", 9600, 1);
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(dialog->CommParity->currentText(), "奇校验");
  typeInto(dialog->CommBaud, QStringLiteral("14400"));
  typeInto(dialog->CommPort, QStringLiteral("ttyUSB7"));
  dialog->RzBitBtn2Click();
  EXPECT_EQ(stored("COMMBAUD"), "14400");
  EXPECT_EQ(stored("COMMPORT"), "ttyUSB7");
  // The parity goes to the file as its index 1, not as the text "奇校验" that the box shows.
  EXPECT_EQ(stored("COMMPARITY"), "1");
}

TEST_F(PortDialogTest, OpeningAndCancellingLeavesThePortOpenAndWritesNothing) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  TFrmMain window;
  ASSERT_NE(commlink::CommHandle, nullptr);
  const QString state = window.COMMSTATE->text();
  // Declared outside the action so that it can be asked after the dialog has closed; a QPointer
  // turns null when its object is destroyed.
  QPointer<TFrmSet> seen;
  runDialog(window, [&](TFrmSet* dialog) {
    seen = dialog;
    EXPECT_NE(commlink::CommHandle, nullptr);
    dialog->RzBitBtn3->click();
  });
  EXPECT_TRUE(seen.isNull()) << "the dialog frees itself once closed";
  EXPECT_NE(commlink::CommHandle, nullptr);
  EXPECT_EQ(window.COMMSTATE->text(), state);
  EXPECT_EQ(stored("COMMPORT"), pty.slavePath());
}

// The dialog closes the port at the first change of the port text; Cancel then opens it again
// with the stored settings, so the pane never says open over a closed port.
TEST_F(PortDialogTest, EditingThePortClosesItAtOnceAndCancelReopensItWithTheStoredSettings) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  TFrmMain window;
  const QString state = window.COMMSTATE->text();
  runDialog(window, [&](TFrmSet* dialog) {
    QTest::keyClick(dialog->CommPort->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(commlink::CommHandle, nullptr);
    // The box now holds a path that differs from the stored one by its last character, so a reopen
    // with the edited text could not pass for one with the stored settings.
    QTest::keyClicks(dialog->CommPort->lineEdit(), QStringLiteral("x"));
    // Closes the window itself instead of pressing the button, so this way out has to reopen the
    // port too.
    dialog->close();
  });
  ASSERT_NE(commlink::CommHandle, nullptr);
  EXPECT_EQ(window.COMMSTATE->text(), state);
  EXPECT_EQ(stored("COMMPORT"), pty.slavePath());
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
  // The reopened port carries requests again.
  window.RzBitBtn7->click();
  // Bytes arriving at the other end of the pty show that the new handle really reaches the device,
  // which a non-null handle alone would not.
  EXPECT_EQ(pty.read(8).size(), 8u);
}

TEST_F(PortDialogTest, CancelAfterAnEditSaysSoWhenThePortWillNotOpenAgain) {
  // Held by pointer so that the device can be removed in the middle of the test, after the window
  // has opened it.
  auto pty = std::make_unique<testsupport::PtyPair>();
  storePort(pty->slavePath());
  TFrmMain window;
  runDialog(window, [&](TFrmSet* dialog) {
    // The edit comes first because it closes the port; only then does Cancel have to open it again
    // and run into the missing device.
    QTest::keyClicks(dialog->CommPort->lineEdit(), QStringLiteral("x"));
    pty.reset();  // the device goes while the dialog is up
    dialog->RzBitBtn3->click();
  });
  EXPECT_EQ(commlink::CommHandle, nullptr);
  // The start succeeded, so the single box comes from the failed reopen.
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text.rfind("串口打开失败！", 0), 0u) << recorder.boxes[0].text;
  EXPECT_EQ(window.COMMSTATE->text(), " 通讯口尚未打开！ ");
}

TEST_F(PortDialogTest, OkReopensWithTheNewSettingsAndTurnsTheLampGreen) {
  testsupport::PtyPair first;
  testsupport::PtyPair second;
  storePort(first.slavePath());
  TFrmMain window;
  // Disabled beforehand, so that the enabled state at the end can only come from OK.
  window.Commstat->setEnabled(false);
  runDialog(window, [&](TFrmSet* dialog) {
    typeInto(dialog->CommPort, QString::fromStdString(second.slavePath()));
    typeInto(dialog->CommBaud, QStringLiteral("19200"));
    // Index 2 is the parity that the pane below names EVENPARITY.
    dialog->CommParity->setCurrentIndex(2);
    dialog->RzBitBtn2->click();
  });
  EXPECT_EQ(window.COMMSTATE->text().toStdString(), "串口打开," + second.slavePath() + ",19200,EVENPARITY ");
  EXPECT_NE(commlink::CommHandle, nullptr);
  EXPECT_TRUE(window.Commstat->isEnabled());
  EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PortDialogTest, OkTurnsTheLampGreenEvenWhenTheReopenFails) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  TFrmMain window;
  window.Commstat->setEnabled(false);
  runDialog(window, [&](TFrmSet* dialog) {
    typeInto(dialog->CommPort, QString::fromStdString(missingPort()));
    dialog->RzBitBtn2->click();
  });
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text.rfind("串口打开失败！\n设备不存在：" + missingPort() + "；", 0), 0u)
      << recorder.boxes[0].text;
  EXPECT_EQ(window.COMMSTATE->text(), " 通讯口尚未打开！ ");
  // The lamp is reset by OK itself and does not depend on the port: the pane says closed while
  // Commstat is enabled.
  EXPECT_TRUE(window.Commstat->isEnabled());
}

TEST_F(PortDialogTest, EveryRequestMakesAFreshDialog) {
  storePort(missingPort());
  TFrmMain window;
  QPointer<TFrmSet> first;
  runDialog(window, [&](TFrmSet* dialog) {
    first = dialog;
    // A mark that only this dialog carries; the next one may well reuse its address.
    dialog->setProperty("seenBefore", true);
    typeInto(dialog->CommBaud, QStringLiteral("1200"));
    dialog->RzBitBtn3->click();
  });
  EXPECT_TRUE(first.isNull());
  runDialog(window, [&](TFrmSet* dialog) {
    EXPECT_FALSE(dialog->property("seenBefore").isValid()) << "the first dialog came back";
    EXPECT_EQ(dialog->CommBaud->currentText(), "9600") << "a cancelled edit is not kept";
    dialog->RzBitBtn3->click();
  });
}

TEST_F(PortDialogTest, OkWithAnUnwritableSettingsFileReachesTheErrorReportAndTheDialogStays) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  TFrmMain window;
  recorder.boxes.clear();
  // A folder where the file should be: no one can write it, not even root.
  const QString blocked = folder.filePath(QStringLiteral("blocked.ini"));
  ASSERT_TRUE(QDir().mkdir(blocked));
  // Switched only after the window has read the good settings and opened the pty, so the write by
  // OK is the first thing to fail.
  settings::setSettingsPathForTesting(blocked.toStdString());
  const QString state = window.COMMSTATE->text();
  runDialog(window, [&](TFrmSet* dialog) {
    dialog->RzBitBtn2->click();
    EXPECT_TRUE(dialog->isVisible());
    // The result stays 0, as a failed write must not count as OK, and the dialog has to remain
    // open for another try or Cancel.
    EXPECT_EQ(dialog->result(), 0);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.boxes[0].text.find("Unable to write to"), std::string::npos) << recorder.boxes[0].text;
    EXPECT_EQ(recorder.boxes[0].owner, dialog);
    dialog->RzBitBtn3->click();
  });
  EXPECT_EQ(recorder.boxes.size(), 1u) << "no reopen after the failed OK";
  EXPECT_EQ(window.COMMSTATE->text(), state);
  // The port text was not edited, so the port was never closed, and neither the failed OK nor the
  // Cancel had a reason to touch it.
  EXPECT_NE(commlink::CommHandle, nullptr);
}

TEST_F(PortDialogTest, EnterAndEscapePressNoButtonAndTheTabOrderStartsAtTheButtons) {
  storePort(missingPort());
  TFrmMain window;
  runDialog(window, [&](TFrmSet* dialog) {
    // A QDialog normally closes on Escape and lets Return press its default button. Here each of
    // the three keys must leave the dialog open with result 0.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog->CommPort->lineEdit(), Qt::Key_Return);
    QTest::keyClick(dialog->RzBitBtn2, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);

    std::vector<QWidget*> chain;
    QWidget* widget = dialog->RzBitBtn2;
    // The focus chain is a ring, so the limit of 200 steps ends the walk when fewer than five
    // controls qualify. Line edits are passed over because an editable box brings its own into the
    // chain and would otherwise appear twice.
    for (int steps = 0; steps < 200 && chain.size() < 5; ++steps, widget = widget->nextInFocusChain())
      if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(dialog) && widget->isEnabled() &&
          !qobject_cast<QLineEdit*>(widget))
        chain.push_back(widget);
    const std::vector<QWidget*> expected{dialog->RzBitBtn2, dialog->RzBitBtn3, dialog->CommPort, dialog->CommBaud,
                                         dialog->CommParity};
    EXPECT_EQ(chain, expected);
    dialog->RzBitBtn3->click();
  });
  EXPECT_EQ(stored("COMMPORT"), missingPort());
}

TEST_F(PortDialogTest, PortsAreListedSortedWithoutRegardToCaseAndAFailureLeavesTheListAlone) {
  QDir sys(folder.path());
  ASSERT_TRUE(sys.mkpath(QStringLiteral("tty")));
  for (const char* name : {"COM3", "COM1", "COM10", "COM2", "com4"})
    ASSERT_TRUE(sys.mkpath(QStringLiteral("tty/%1/device").arg(QLatin1String(name))));
  ASSERT_TRUE(sys.mkpath(QStringLiteral("tty/tty0")));  // a terminal without a device
  QStringList ports;
  TFrmSet::ListCommPorts(ports, sys.filePath(QStringLiteral("tty")).toStdString());
  // The names are compared as text and not by number, which puts COM10 before COM2. Each entry
  // gets the /dev/ prefix.
  EXPECT_EQ(ports, (QStringList{"/dev/COM1", "/dev/COM10", "/dev/COM2", "/dev/COM3", "/dev/com4"}));

  // Starts with an entry in the list, since an empty list could not show whether the failed call
  // had cleared it.
  QStringList untouched{QStringLiteral("kept")};
  TFrmSet::ListCommPorts(untouched, sys.filePath(QStringLiteral("missing")).toStdString());
  EXPECT_EQ(untouched, QStringList{QStringLiteral("kept")});
  EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
