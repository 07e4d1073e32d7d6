// The engineering window's commissioning group: 参数备份, 参数比较, 参数恢复, 调试报告 and 打印….
#pragma once

#include <QGroupBox>

#include <cstdint>
#include <string>

#include "protocol/commissioning.h"
#include "protocol/parameter_apply.h"

class QDialog;
class QPushButton;
class TFrmMain;

namespace ui {

class EngineeringWindow;

class CommissioningPanel : public QGroupBox {
  Q_OBJECT
 public:
  CommissioningPanel(TFrmMain& main, EngineeringWindow& window);

  void backupParameters();
  void compareParameters();
  void restoreParameters();
  void writeReport();
  void printReport();

  // The last comparison and restore report shown, for the tests; null before the first.
  QDialog* comparisonDialog() const { return comparison_; }
  QDialog* restoreReportDialog() const { return restoreReport_; }

 private:
  // One request to `address` through the window's own sending and checks, waiting for the
  // status it leaves in the engineering window's status line.
  protocol::Exchange transact(std::uint8_t address, const std::string& commandText);
  // The parameter set the controller at `address` holds, read with the buttons held off.
  protocol::SetOutcome readController(std::uint8_t address);
  // The port is open and the cyclic read stopped, or a box says what to do first.
  bool readyToTalk();
  void setBusy(bool busy);
  void status(const QString& text);
  void showComparison(const QString& leftTitle, const protocol::ParameterSet& left, const QString& rightTitle,
                      const protocol::ParameterSet& right);
  void showRestoreReport(const QString& text);
  // The report's site and operator asked for, then the address read: nothing when the
  // operator cancelled or the port is not ready.
  std::optional<protocol::CommissioningData> gatherReport();
  QString folder() const;

  TFrmMain& main_;
  EngineeringWindow& window_;
  QPushButton* buttons_[5] = {};
  QDialog* comparison_ = nullptr;
  QDialog* restoreReport_ = nullptr;
  std::optional<QString> noted_;
  bool waiting_ = false;
};

}  // namespace ui
