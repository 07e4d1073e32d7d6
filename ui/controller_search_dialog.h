// 查找控制器: the search dialog that the port dialog opens, the search on a thread of its own.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/controller_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace ui {

class ControllerSearchDialog : public QDialog {
  Q_OBJECT

 public:
  // `ports` as the port dialog holds them (several with commas); `stored` tried first.
  ControllerSearchDialog(QWidget* parent, const QString& ports, std::optional<protocol::LineSetting> stored);
  ~ControllerSearchDialog() override;

  // How the port is opened and a reply waited for, as the tool's own settings say; the search
  // takes the plan's defaults until this is called.
  void useLineOptions(platform::Rs485Mode rs485, std::chrono::milliseconds byteTimeout,
                      std::chrono::milliseconds connectTimeout);

  // Starts the search over what the boxes say; a box that does not read says so and nothing
  // starts. False then, or while a search runs.
  bool startSearch();
  // Ends a running search at once; the results so far stay.
  void cancelSearch();
  bool searching() const { return worker_.joinable() && !finished_; }
  const std::vector<protocol::FoundController>& results() const { return found_; }
  // Takes the chosen row (the selected one when -1): emits chosen and closes.
  void choose(int row = -1);

  QLineEdit* portsEdit = nullptr;
  QLineEdit* baudEdit = nullptr;
  QCheckBox* parityNone = nullptr;
  QCheckBox* parityEven = nullptr;
  QCheckBox* parityOdd = nullptr;
  QLineEdit* addressEdit = nullptr;
  QRadioButton* stopAtFirst = nullptr;
  QRadioButton* searchAll = nullptr;
  QPushButton* startButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QProgressBar* progressBar = nullptr;
  QLabel* progressLabel = nullptr;
  QTableWidget* resultList = nullptr;
  QLabel* noiseLabel = nullptr;
  QPushButton* chooseButton = nullptr;
  QPushButton* closeButton = nullptr;

 signals:
  void chosen(const protocol::FoundController& controller);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  class Relay;
  void showProgress(const protocol::SearchProgress& p);
  void addFound(const protocol::FoundController& f);
  void addNoise(const protocol::LineNoise& n);
  // A line under the list: noise, or a port that would not open.
  void addNote(const QString& note);
  void searchEnded(const protocol::SearchResult& result);
  void stopWorker();

  std::optional<protocol::LineSetting> stored_;
  platform::Rs485Mode rs485_ = protocol::SearchPlan{}.rs485;
  std::chrono::milliseconds byteTimeout_ = protocol::SearchPlan{}.byteTimeout;
  std::chrono::milliseconds connectTimeout_ = protocol::SearchPlan{}.connectTimeout;
  std::unique_ptr<protocol::ControllerSearch> search_;
  std::unique_ptr<Relay> relay_;
  std::thread worker_;
  bool finished_ = true;
  std::vector<protocol::FoundController> found_;
  QStringList noise_;
};

}  // namespace ui
