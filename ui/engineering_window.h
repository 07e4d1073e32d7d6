// The engineering window "工程页面": the main window's button panel, data and parameter pages
// and digital inputs and outputs in a window of their own, with a status line for the writes,
// the harmonic chart and the trend page.
#pragma once

#include <QWidget>

#include "protocol/engineering_note.h"

class QLabel;
class QPushButton;
class TFrmMain;

namespace ui {

class CommissioningPanel;
class HarmonicChart;
class LinkLabel;
class TrendPage;

class EngineeringWindow : public QWidget {
  Q_OBJECT
 public:
  // Takes the main window's pages in (they keep their names, handlers and component look-up),
  // adds the chart, the trend page and the captions of the basic page, and puts the link
  // "工程页面" on the main window. The pages stay hidden until the window is first opened.
  explicit EngineeringWindow(TFrmMain& main);

  // Shows the window with its pages, raised and active; non-modal.
  void open();

  // A request's or a response's share for this window.
  void note(const protocol::EngineeringNote& note);

  LinkLabel* link() const { return link_; }
  QLabel* statusLine() const { return status_; }
  QLabel* addressLine() const { return address_; }
  HarmonicChart* harmonicChart() const { return harmonics_; }
  TrendPage* trendPage() const { return trend_; }
  QPushButton* trendButton() const { return trendButton_; }
  CommissioningPanel* commissioningPanel() const { return commissioning_; }

 signals:
  // Every new text of the status line, as note() puts it there (without its time).
  void statusNoted(const QString& text);

 private:
  void takePages();
  void addHarmonicChart();
  void addTrendPage();
  void captionBasicPage();
  void buildStatusBar();
  void showTrendPage();

  TFrmMain& main_;
  LinkLabel* link_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* address_ = nullptr;
  HarmonicChart* harmonics_ = nullptr;
  TrendPage* trend_ = nullptr;
  QPushButton* trendButton_ = nullptr;
  CommissioningPanel* commissioning_ = nullptr;
};

// The main window's constructor calls this once, after its handlers are bound.
EngineeringWindow* attachEngineeringWindow(TFrmMain& main);
// The window attached to this main window; null before attachEngineeringWindow.
EngineeringWindow* engineeringWindowOf(const TFrmMain& main);
// TFrmMain's noteForEngineering: hands the note to its engineering window.
void noteForEngineering(const TFrmMain& main, const protocol::EngineeringNote& note);

}  // namespace ui
