// The harmonics page's bar chart: the spectrum last read of one of UA, UB, UC, IA, IB, IC,
// orders 2 to 30 in percent of the fundamental, the total distortion in its title.
#pragma once

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "protocol/engineering_note.h"

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QButtonGroup;
class QChart;
class QChartView;
class QLabel;
class QValueAxis;

namespace ui {

class HarmonicChart : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kQuantities = 6;
  // "UA" .. "IC", in the order of the read buttons 读UA .. 读IC.
  static const char* quantityName(int quantity);
  // The quantity whose harmonic list box is this one ("hwlist_a" is 0, "hwlist_c1" 5); -1 for
  // none.
  static int quantityOfList(const std::string& list);

  explicit HarmonicChart(QWidget* parent);

  // Keeps the spectrum as the last read of its quantity and shows that quantity.
  void setSpectrum(const protocol::Spectrum& spectrum);
  // Shows the last read of quantity 0 .. 5, or that it was never read.
  void showQuantity(int quantity);
  int shownQuantity() const { return shown_; }

  QChart* chart() const { return chart_; }
  QBarSet* bars() const { return bars_; }  // orders 2 .. 30 of the quantity shown
  QBarCategoryAxis* orders() const { return orders_; }
  QString title() const;

 private:
  std::array<std::optional<std::vector<double>>, kQuantities> spectra_;
  int shown_ = 0;
  QButtonGroup* choice_;
  QLabel* heading_;
  QChartView* view_;
  QChart* chart_;
  QBarSeries* series_;
  QBarSet* bars_;
  QBarCategoryAxis* orders_;
  QValueAxis* percent_;
};

}  // namespace ui
