// TFrmSet: the port settings dialog (port, baud rate, parity), made anew for each use.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>

#include "platform/port_settings.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class EntryBox;
}

class TFrmSet : public QDialog {
  Q_OBJECT

 public:
  // The modal result of OK; Cancel and the close box give QDialog::Rejected.
  static constexpr int mrOk = QDialog::Accepted;

  // Builds the controls, then runs FormCreate. The dialog frees itself once it has closed.
  explicit TFrmSet(QWidget* parent = nullptr);

  // The machine's serial ports, sorted without regard to case; the list stays as it was
  // when they cannot be read. sysClassTty is where the kernel lists its terminals. The port
  // list shows them first, then the stable names under /dev/serial/by-id, each with the
  // device it points to; choosing one of those puts the name alone into the text.
  static void ListCommPorts(QStringList& ports, const std::string& sysClassTty = "/sys/class/tty");

  // What the port's USB adapter's latency timer means at this baud rate
  // (commlink::usbLatencyNote), over the machine's sysfs or, in tests, the discovery root's;
  // empty when there is nothing to say. The traffic monitor says the same.
  static QString UsbLatencyNote(const std::string& port, platform::BaudRate baud, platform::Parity parity);

  void FormCreate();
  void RzBitBtn2Click();
  void RzBitBtn3Click();
  void CommPortChange();
  // 查找控制器: closes the port (the search needs it), opens the search dialog, and for a
  // controller chosen there stores its port settings as OK does, after controllerChosen.
  void SearchButtonClick();

  QWidget* RzPanel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Image6 = nullptr;
  QLabel* Label6 = nullptr;
  ui::EntryBox* CommPort = nullptr;
  QLabel* Label5 = nullptr;
  ui::EntryBox* CommBaud = nullptr;
  QLabel* Label1 = nullptr;
  ui::EntryBox* CommParity = nullptr;
  QLabel* LabelRs485 = nullptr;
  // RS485 of COMMSET: the mode's name as each item's data.
  QComboBox* CommRs485 = nullptr;
  QLabel* RzLabel1 = nullptr;
  QLabel* Image4 = nullptr;
  QWidget* RzPanel2 = nullptr;
  QPushButton* RzBitBtn2 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  // Below the settings panel while the chosen port's USB adapter holds bytes back too long;
  // the dialog grows by its height meanwhile.
  QLabel* UsbLatency = nullptr;
  QPushButton* SearchButton = nullptr;

 signals:
  // The address of the controller chosen in the search dialog, for 通讯地址.
  void controllerChosen(int address);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter and Escape belong to no button of this dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormClose();
  void showUsbLatencyNote();
  // Whether default.ini held RS485: a file without it gets it only once it says other than
  // the default, so that OK untouched leaves a file shared with the Windows tool as it was.
  bool rs485Stored_ = false;
};
