// The port dialog and network ports: the forms completed as they are typed, the last five used
// remembered after OK and offered after the machine's own ports; a serial port stays out of them.
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/controls.h"
#include "ui/uFrmSet.h"

namespace {

class NetworkPortDialogTest : public uitest::WindowTest {
 protected:
  std::string stored(const char* section, const char* key) const {
    return settings::IniFile(settingsPath()).ReadString(section, key, "<absent>");
  }
  // Types the port as the operator does, then presses OK.
  void choose(const QString& port) {
    QPointer<TFrmSet> dialog = new TFrmSet;
    showWithFocus(dialog);
    dialog->CommPort->lineEdit()->selectAll();
    dialog->CommPort->lineEdit()->del();
    QTest::keyClicks(dialog->CommPort->lineEdit(), port);
    // What the completion proposes beyond the typed text is selected: typed over, it goes.
    dialog->CommPort->lineEdit()->del();
    ASSERT_EQ(dialog->CommPort->currentText(), port);
    dialog->RzBitBtn2Click();
  }
  // Completion follows the keys the box gets while it has the focus, as the operator types.
  static void showWithFocus(TFrmSet* dialog) {
    dialog->show();
    dialog->activateWindow();
    dialog->CommPort->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  }
  static QStringList lastItems(const ui::EntryBox* box, int count) {
    QStringList texts;
    for (int i = std::max(0, box->count() - count); i < box->count(); ++i) texts.append(box->itemText(i));
    return texts;
  }
};

struct FormCase {
  const char* name;
  const char* typed;
  const char* completed;
};

class NetworkFormCompletion : public NetworkPortDialogTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(NetworkFormCompletion, TheFormIsProposedAndItsHostAndPortLeftToTypeOver) {
  QPointer<TFrmSet> dialog = new TFrmSet;
  showWithFocus(dialog);
  QLineEdit* text = dialog->CommPort->lineEdit();
  text->selectAll();
  text->del();
  EXPECT_FALSE(text->placeholderText().isEmpty());
  QTest::keyClicks(text, QString::fromUtf8(GetParam().typed));
  // What was typed stays as typed (a scheme in any case is the scheme); the rest is proposed.
  const QString typed = QString::fromUtf8(GetParam().typed);
  const QString proposed = QString::fromUtf8(GetParam().completed).mid(int(typed.size()));
  EXPECT_EQ(dialog->CommPort->currentText(), typed + proposed);
  EXPECT_EQ(text->selectedText(), proposed);
  QTest::keyClicks(text, QStringLiteral("10.0.0.5:4001"));
  EXPECT_EQ(dialog->CommPort->currentText(), typed + "10.0.0.5:4001");
  delete dialog.data();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NetworkFormCompletion,
    ::testing::Values(FormCase{"Socket", "socket://", "socket://host:port"},
                      FormCase{"Rfc2217", "RFC2217://", "rfc2217://host:port"},
                      FormCase{"ModbusTcp", "modbus-tcp://", "modbus-tcp://host:port"},
                      FormCase{"Listen", "listen://", "listen://:port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPortDialogTest, OkRemembersTheLastFiveNetworkPortsNewestFirstEachOnceAndNoSerialPort) {
  for (const char* port : {"socket://10.0.0.1:4001", "rfc2217://10.0.0.2:2217", "listen://:5020",
                           "socket://10.0.0.3:4001", "socket://10.0.0.4:4001", "socket://10.0.0.5:4001"})
    choose(QString::fromLatin1(port));
  // Used again: to the top, not twice.
  choose(QStringLiteral("listen://:5020"));
  choose(QStringLiteral("COM3"));
  EXPECT_EQ(stored("COMMSET", "COMMPORT"), "COM3") << "COM3 is still a serial port";
  const std::vector<std::string> expected = {"listen://:5020", "socket://10.0.0.5:4001", "socket://10.0.0.4:4001",
                                             "socket://10.0.0.3:4001", "rfc2217://10.0.0.2:2217"};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(stored("NETPORTS", ("PORT" + std::to_string(i + 1)).c_str()), expected[i]);
  EXPECT_EQ(stored("NETPORTS", "PORT6"), "<absent>");

  // The next dialog offers them after the machine's ports; one picked is the port.
  QPointer<TFrmSet> dialog = new TFrmSet;
  EXPECT_EQ(lastItems(dialog->CommPort, 5),
            (QStringList{"listen://:5020", "socket://10.0.0.5:4001", "socket://10.0.0.4:4001", "socket://10.0.0.3:4001",
                         "rfc2217://10.0.0.2:2217"}));
  EXPECT_EQ(dialog->CommPort->currentText(), "COM3");
  dialog->CommPort->setCurrentIndex(dialog->CommPort->count() - 1);
  dialog->RzBitBtn2Click();
  EXPECT_EQ(stored("COMMSET", "COMMPORT"), "rfc2217://10.0.0.2:2217");
  EXPECT_EQ(stored("NETPORTS", "PORT1"), "rfc2217://10.0.0.2:2217");
  EXPECT_EQ(stored("NETPORTS", "PORT2"), "listen://:5020");
}

}  // namespace
