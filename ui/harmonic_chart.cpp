// The harmonic spectrum as bars, switchable between the six quantities.
#include "ui/harmonic_chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "protocol/text_format.h"
#include "ui/controls.h"

namespace ui {

namespace {

// One index runs through both tables, the button ids and spectra_; a change of order here must be
// made in kLists too.
const char* const kNames[HarmonicChart::kQuantities] = {"UA", "UB", "UC", "IA", "IB", "IC"};
const char* const kLists[HarmonicChart::kQuantities] = {"hwlist_a",  "hwlist_b",  "hwlist_c",
                                                         "hwlist_a1", "hwlist_b1", "hwlist_c1"};

// The value as the lists show it: one decimal, whatever the locale.
QString tenths(double percent) {
  // Rounded to whole tenths first, halves away from zero: 4.26 becomes 43 and shows as 4.3.
  return QString::fromStdString(protocol::fixedPoint(std::llround(percent * 10), 1));
}

}  // namespace

// Does not check its argument, which must be 0 to 5.
const char* HarmonicChart::quantityName(int quantity) { return kNames[quantity]; }

int HarmonicChart::quantityOfList(const std::string& list) {
  for (int i = 0; i < kQuantities; ++i)
    if (list == kLists[i]) return i;
  // setSpectrum relies on this value to drop a spectrum that belongs to none of the six lists.
  return -1;
}

HarmonicChart::HarmonicChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HarmonicChart"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  // A button group is exclusive by default, so checking one quantity's button releases the
  // previous one.
  choice_ = new QButtonGroup(this);
  for (int i = 0; i < kQuantities; ++i) {
    auto* button = new Button(QString::fromLatin1(kNames[i]), this);
    button->setObjectName(QStringLiteral("HarmonicChoice%1").arg(kNames[i]));
    button->setCheckable(true);
    button->setFixedSize(44, 22);
    // The id is the quantity's index: idClicked hands it to showQuantity, which finds the button
    // again by the same number.
    choice_->addButton(button, i);
    row->addWidget(button);
  }
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("HarmonicHeading"));
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  // It stands on the page's dark picture.
  QPalette light = heading_->palette();
  light.setColor(QPalette::WindowText, QColor(235, 235, 235));
  heading_->setPalette(light);
  row->addSpacing(12);
  row->addWidget(heading_, 1);
  layout->addLayout(row);

  bars_ = new QBarSet(QStringLiteral("含有率 %"));
  bars_->setColor(QColor(0x1F, 0x6F, 0xC8));
  bars_->setLabelColor(Qt::black);
  series_ = new QBarSeries;
  // The series takes ownership of the set, as the chart does of the series and the axes; the
  // members are plain pointers for later access.
  series_->append(bars_);
  series_->setBarWidth(0.7);
  chart_ = new QChart;
  chart_->addSeries(series_);
  chart_->legend()->hide();
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setBackgroundRoundness(0);
  orders_ = new QBarCategoryAxis;
  QStringList orders;
  // 29 categories, matched to the bars by position: the first value in bars_ stands over order 2.
  for (int n = 2; n <= 30; ++n) orders << QString::number(n);
  orders_->append(orders);
  orders_->setTitleText(QStringLiteral("次数"));
  percent_ = new QValueAxis;
  percent_->setLabelFormat(QStringLiteral("%.1f"));
  percent_->setTitleText(QStringLiteral("%"));
  percent_->setTickCount(5);
  const QFont axisFont = windowFont(11);
  // The list type is spelled out because the two axes have different pointer types, from which
  // none could be deduced.
  for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{orders_, percent_}) {
    axis->setLabelsFont(axisFont);
    axis->setTitleFont(axisFont);
  }
  // Both axes must belong to the chart before the series can be attached to them.
  chart_->addAxis(orders_, Qt::AlignBottom);
  chart_->addAxis(percent_, Qt::AlignLeft);
  series_->attachAxis(orders_);
  series_->attachAxis(percent_);
  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("HarmonicChartView"));
  view_->setRenderHint(QPainter::Antialiasing);
  layout->addWidget(view_, 1);

  // idClicked comes from a user's click, not from setChecked, so showQuantity can check a button
  // without calling itself again.
  connect(choice_, &QButtonGroup::idClicked, this, [this](int id) { showQuantity(id); });
  // Comes last, as it uses the buttons, heading, bars and percent axis made above.
  showQuantity(0);
}

void HarmonicChart::setSpectrum(const protocol::Spectrum& spectrum) {
  const int quantity = quantityOfList(spectrum.list);
  if (quantity < 0) return;
  spectra_[static_cast<std::size_t>(quantity)] = spectrum.percent;
  // A new reading brings its quantity to the front, even if the user had chosen another.
  showQuantity(quantity);
}

QString HarmonicChart::title() const { return heading_->text(); }

void HarmonicChart::showQuantity(int quantity) {
  if (quantity < 0 || quantity >= kQuantities) return;
  shown_ = quantity;
  // Keeps the buttons in step when the call comes from setSpectrum rather than a click.
  choice_->button(quantity)->setChecked(true);
  const QString name = QString::fromLatin1(kNames[quantity]);
  // Cleared before the test below, so that an unread quantity does not keep the bars of the one
  // shown before.
  bars_->remove(0, bars_->count());
  const auto& spectrum = spectra_[static_cast<std::size_t>(quantity)];
  // An empty spectrum is treated as unread, which also keeps front() below valid.
  if (!spectrum || spectrum->empty()) {
    heading_->setText(name + QStringLiteral(" 谐波含有率：未读取"));
    percent_->setRange(0, 1);
    return;
  }
  double highest = 0;
  // Element 0 is the total distortion and goes into the heading; element k is order k + 1, so 1 is
  // order 2 and 29 is order 30.
  for (std::size_t k = 1; k < spectrum->size(); ++k) {
    bars_->append((*spectrum)[k]);
    highest = std::max(highest, (*spectrum)[k]);
  }
  heading_->setText(name + QStringLiteral(" 谐波含有率（2–30 次）   总畸变率 THD %1 %").arg(tenths(spectrum->front())));
  // Room above the highest bar; never a scale so fine that noise looks like a spectrum.
  percent_->setRange(0, std::max(1.0, std::ceil(highest * 1.15)));
  // Works on the range just set, so it must follow it: a highest bar of 4.2 gives 4.83, rounded up
  // to 5, and one of 0.3 gives 1. It may then change the range and tick count to get round labels.
  percent_->applyNiceNumbers();
}

}  // namespace ui
