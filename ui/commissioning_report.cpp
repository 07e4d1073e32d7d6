// The commissioning report's two pages: header, readings, steps, energy and harmonics on the
// first; parameters, traffic, trend and what failed on the second; saved as PDF or printed.
#include "ui/commissioning_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "platform/file_save.h"

namespace ui {

namespace {

// The page in tenths of a millimetre, so that the layout does not depend on the resolution.
constexpr int kPageWidth = 2100;
constexpr int kPageHeight = 2970;
constexpr int kMargin = 150;
// Leaves 1800 units between the side margins (2100 less two times 150); the section functions
// divide this width into their columns.
constexpr int kWidth = kPageWidth - 2 * kMargin;

const QColor kInk(0x20, 0x20, 0x20);
const QColor kRule(0x90, 0x90, 0x90);
const QColor kAccent(0x1F, 0x4E, 0x99);
const QColor kSwitchedIn(0xD0, 0x20, 0x20);
const QColor kFailure(0xB0, 0, 0);

// The font the package list installs; Qt embeds the glyphs it uses into the PDF.
QFont reportFont(int size, bool bold = false) {
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  // A font pixel is one unit of the painter's window once paintCommissioningReport has set it, so
  // a size of 30 means 3 mm on paper at whatever resolution. A point size would not follow the
  // window in this way.
  font.setPixelSize(size);
  font.setBold(bold);
  return font;
}

QString utf8(const std::string& text) { return QString::fromStdString(text); }

// Draws a title with a rule under it and returns the y where the content starts, 76 units further
// down. It also leaves the painter with the ink pen and the plain 30 font, which the "未读到" lines
// drawn right after it rely on.
int section(QPainter& p, int y, const QString& title) {
  p.setFont(reportFont(40, true));
  p.setPen(kAccent);
  p.drawText(QRect(kMargin, y, kWidth, 50), Qt::AlignLeft | Qt::AlignVCenter, title);
  p.setPen(QPen(kAccent, 3));
  p.drawLine(kMargin, y + 56, kMargin + kWidth, y + 56);
  p.setPen(kInk);
  p.setFont(reportFont(30));
  return y + 76;
}

void labelValue(QPainter& p, const QRect& box, const QString& label, const QString& value) {
  p.setFont(reportFont(30));
  p.setPen(kRule.darker(140));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
  p.setFont(reportFont(32, true));
  p.setPen(kInk);
  // The value starts at the middle of the box, so values in one column line up whatever the length
  // of their labels.
  p.drawText(box.adjusted(box.width() / 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
}

QString valueWithUnit(const protocol::CaptionedValue& v) {
  return utf8(v.text) + (v.unit.empty() ? QString() : QStringLiteral(" ") + utf8(v.unit));
}

void footer(QPainter& p, int page) {
  p.setFont(reportFont(26));
  p.setPen(kRule.darker(140));
  p.drawText(QRect(kMargin, kPageHeight - 110, kWidth, 40), Qt::AlignCenter,
             QStringLiteral("第 %1 页 / 共 2 页").arg(page));
}

void header(QPainter& p, const protocol::CommissioningData& d) {
  p.setPen(kInk);
  p.setFont(reportFont(80, true));
  p.drawText(QRect(kMargin, 120, kWidth, 100), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("调试报告"));
  p.setFont(reportFont(30));
  p.drawText(QRect(kMargin, 120, kWidth, 100), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("TOLVEK21路控制器通讯测试软件  ") + utf8(d.toolVersion));
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("日期时间"), utf8(d.time)},
      {QStringLiteral("现场"), utf8(d.site)},
      {QStringLiteral("操作人员"), utf8(d.operatorName)},
      {QStringLiteral("串口设置"), utf8(d.port)},
      {QStringLiteral("通讯地址"), QString::number(d.address)},
  };
  int y = 250;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const int column = static_cast<int>(i % 2);
    labelValue(p, QRect(kMargin + column * kWidth / 2, y, kWidth / 2 - 20, 46), rows[i].first, rows[i].second);
    // y moves down after the right-hand column or after the last entry. The five entries take
    // three lines, from 250 to 400, with the address alone on the third.
    if (column == 1 || i + 1 == std::size(rows)) y += 50;
  }
}

int readings(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("测量值"));
  if (d.readings.empty()) {
    p.drawText(QRect(kMargin, y, kWidth, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("未读到"));
    return y + 60;
  }
  // Filled column by column, three to a column: index 4 lands in the second column, second row.
  // Three columns share the width, so the block holds nine readings.
  for (std::size_t i = 0; i < d.readings.size(); ++i) {
    const int column = static_cast<int>(i / 3);
    const int row = static_cast<int>(i % 3);
    labelValue(p, QRect(kMargin + column * kWidth / 3, y + row * 50, kWidth / 3 - 20, 46), utf8(d.readings[i].caption),
               valueWithUnit(d.readings[i]));
  }
  // The height is that of three full rows however many readings there are, so the sections below
  // stay at the same place once something was read.
  return y + 3 * 50 + 20;
}

int steps(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("电容投切状态（红色为投入）"));
  const int size = 70;
  // Integer division: 21 boxes of 70 take 1470 of 1800, and the remaining 330 over 20 gaps gives
  // 16. The last box then ends at 1940, just inside the right margin at 1950.
  const int gap = (kWidth - 21 * size) / 20;
  int in = 0;
  for (int n = 0; n < 21; ++n) {
    // A step beyond the end of the list is drawn as switched out, so 21 boxes appear even when the
    // list is short or empty.
    const bool on = static_cast<std::size_t>(n) < d.steps.size() && d.steps[static_cast<std::size_t>(n)];
    in += on;
    const QRect box(kMargin + n * (size + gap), y, size, size);
    p.setPen(QPen(kRule, 2));
    p.setBrush(on ? kSwitchedIn : QColor(0xE8, 0xF4, 0xE8));
    p.drawRect(box);
    p.setPen(on ? Qt::white : kInk);
    p.setFont(reportFont(28, true));
    p.drawText(box, Qt::AlignCenter, QString::number(n + 1));
  }
  // The brush has to be cleared here: the frames of the charts and the trend curves drawn later
  // use the painter's current brush and would otherwise be filled with the last step's colour.
  p.setBrush(Qt::NoBrush);
  p.setPen(kInk);
  p.setFont(reportFont(30));
  // An empty list means the steps were not read, which the summary tells apart from a list with no
  // step switched in.
  const QString summary = d.steps.empty() ? QStringLiteral("未读到") : QStringLiteral("投入 %1 路").arg(in);
  p.drawText(QRect(kMargin, y + size + 10, kWidth, 40), Qt::AlignLeft | Qt::AlignVCenter, summary);
  return y + size + 70;
}

int energy(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("电度"));
  if (d.energy.empty()) {
    p.drawText(QRect(kMargin, y, kWidth, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("未读到"));
    return y + 60;
  }
  for (std::size_t i = 0; i < d.energy.size(); ++i) {
    const int column = static_cast<int>(i % 2);
    const int row = static_cast<int>(i / 2);
    labelValue(p, QRect(kMargin + column * kWidth / 2, y + row * 50, kWidth / 2 - 20, 46), utf8(d.energy[i].caption),
               valueWithUnit(d.energy[i]));
  }
  // Rows are rounded up for an odd count: three values need two rows, so the section takes 120
  // units below its title.
  return y + static_cast<int>((d.energy.size() + 1) / 2) * 50 + 20;
}

// Orders 2 to 30 as bars, the largest order's value setting the scale; the THD in the title.
void spectrumChart(QPainter& p, const QRect& box, const protocol::Spectrum& s) {
  p.setPen(QPen(kRule, 2));
  p.drawRect(box);
  p.setPen(kInk);
  p.setFont(reportFont(30, true));
  // Entry 0 of the percentages is the THD, and entry k is the harmonic of order k + 1. The scale
  // and the bars below therefore start at 1.
  const QString thd = s.percent.empty() ? QStringLiteral("-") : QString::number(s.percent[0], 'f', 1);
  p.drawText(box.adjusted(12, 6, -12, 0), Qt::AlignLeft | Qt::AlignTop,
             utf8(s.list) + QStringLiteral("  THD %1 %").arg(thd));
  const QRect plot = box.adjusted(60, 56, -16, -44);
  // Starting at 1 keeps the division by `top` valid when the harmonics are all zero or absent, and
  // stops tiny values from filling the plot. Rounding up afterwards gives a whole number for the
  // axis label: a largest value of 4.3 gives a scale of 0 to 5.
  double top = 1.0;
  for (std::size_t k = 1; k < s.percent.size(); ++k) top = std::max(top, s.percent[k]);
  top = std::ceil(top);
  p.setFont(reportFont(22));
  p.setPen(kRule.darker(140));
  p.drawText(QRect(box.left(), plot.top() - 14, 56, 28), Qt::AlignRight | Qt::AlignVCenter, QString::number(top, 'f', 0));
  p.drawText(QRect(box.left(), plot.bottom() - 14, 56, 28), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
  p.setPen(QPen(kRule, 1));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  const int orders = 29;
  const double slot = plot.width() / static_cast<double>(orders);
  for (int k = 1; k <= orders; ++k) {
    // Orders that the spectrum does not reach are drawn as bars of zero height, so the axis runs
    // to 30 in any case.
    const double value = static_cast<std::size_t>(k) < s.percent.size() ? s.percent[static_cast<std::size_t>(k)] : 0;
    // With a scale of 5 and a plot 200 high, a harmonic of 2.5 % gives a bar 100 high, measured
    // upwards from the plot's bottom.
    const double h = value / top * plot.height();
    // The bar takes the middle 70 % of its slot, leaving 15 % free on either side.
    const QRectF bar(plot.left() + (k - 1) * slot + slot * 0.15, plot.bottom() - h, slot * 0.7, h);
    p.fillRect(bar, kAccent);
    // Labels appear under order 2 and under the multiples of five up to 30; labelling all 29 slots
    // would crowd the axis. The label's box reaches 20 units past the slot on both sides to make
    // room for two digits.
    if ((k + 1) % 5 == 0 || k == 1) {
      p.setPen(kRule.darker(140));
      p.drawText(QRectF(plot.left() + (k - 1) * slot - 20, plot.bottom() + 4, slot + 40, 30), Qt::AlignCenter,
                 QString::number(k + 1));
    }
  }
}

int harmonics(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("谐波含量（%，第 2 至 30 次）"));
  const int w = (kWidth - 40) / 2;
  const int h = 300;
  // Two charts to a row, 880 wide with 40 between them; a row takes 324 units including the space
  // beneath it.
  for (std::size_t i = 0; i < d.harmonics.size(); ++i) {
    const int column = static_cast<int>(i % 2);
    const int row = static_cast<int>(i / 2);
    spectrumChart(p, QRect(kMargin + column * (w + 40), y + row * (h + 24), w, h), d.harmonics[i]);
  }
  if (d.harmonics.empty()) p.drawText(QRect(kMargin, y, kWidth, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("未读到"));
  return y + static_cast<int>((d.harmonics.size() + 1) / 2) * (h + 24);
}

int parameters(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("参数"));
  if (!d.parameters) {
    p.drawText(QRect(kMargin, y, kWidth, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("未读到"));
    return y + 60;
  }
  const int rowHeight = 44;
  p.setFont(reportFont(28, true));
  p.drawText(QRect(kMargin, y, 700, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("参数"));
  p.drawText(QRect(kMargin + 700, y, 600, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("值"));
  p.drawText(QRect(kMargin + 1300, y, 500, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("寄存器"));
  y += rowHeight;
  p.setFont(reportFont(30));
  for (const protocol::ParameterValue& v : d.parameters->values) {
    // The key has to be one that has a definition, because the result is dereferenced at once. The
    // definition supplies the name, the unit and the kind that decide how the value is printed.
    const protocol::ParameterDefinition& def = *protocol::parameterDefinition(v.key);
    QString registers;
    // Registers are printed as four upper-case hexadecimal digits with a space after them, so 31
    // becomes "001F ". The trailing space is trimmed when the cell is drawn.
    for (std::uint16_t r : v.registers) registers += QStringLiteral("%1 ").arg(r, 4, 16, QLatin1Char('0')).toUpper();
    QString unit = QString::fromUtf8(def.shownUnit);
    // A unit is printed for plain numbers alone; for the other kinds the entry text stands by
    // itself.
    if (def.kind != protocol::ParameterKind::Number) unit.clear();
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    p.drawLine(kMargin, y + rowHeight, kMargin + kWidth, y + rowHeight);
    // The row's separator was drawn with a pale pen, so the ink has to be put back before the
    // text.
    p.setPen(kInk);
    p.drawText(QRect(kMargin, y, 700, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(def.name));
    p.drawText(QRect(kMargin + 700, y, 600, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
               utf8(protocol::entryTextOf(def, v.value)) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit));
    p.drawText(QRect(kMargin + 1300, y, 500, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, registers.trimmed());
    y += rowHeight;
  }
  return y + 30;
}

int traffic(QPainter& p, int y, const protocol::CommissioningData& d) {
  const protocol::TrafficFigures& t = d.traffic;
  y = section(p, y, t.scope.empty() ? QStringLiteral("通讯统计") : QStringLiteral("通讯统计（%1）").arg(utf8(t.scope)));
  const protocol::TrafficFigures& c = t;
  // Inside this lambda `p` is the percentile asked for and hides the painter. With no response
  // timed it gives a dash rather than asking for a percentile of nothing.
  const auto ms = [&](double p) {
    return t.response.count() ? QStringLiteral("%1 ms").arg(t.response.percentile(p), 0, 'f', 1) : QStringLiteral("-");
  };
  // The traffic monitor's counters, under its own names.
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("请求"), QString::number(c.requests)},
      {QStringLiteral("正常"), QString::number(c.good)},
      {QStringLiteral("CRC错误"), QString::number(c.crcErrors)},
      {QStringLiteral("异常应答"), QString::number(c.exceptions)},
      {QStringLiteral("不匹配"), QString::number(c.mismatches)},
      {QStringLiteral("不完整"), QString::number(c.shortOrPartial)},
      {QStringLiteral("无应答"), QString::number(c.noReply)},
      {QStringLiteral("未请求"), QString::number(c.unsolicited)},
      {QStringLiteral("响应时间 p50"), ms(50)},
      {QStringLiteral("响应时间 p99"), ms(99)},
  };
  constexpr int kColumns = 4;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    labelValue(p,
               QRect(kMargin + static_cast<int>(i % kColumns) * kWidth / kColumns,
                     y + static_cast<int>(i / kColumns) * 50, kWidth / kColumns - 20, 46),
               rows[i].first, rows[i].second);
  // Ten figures in four columns round up to three rows, which makes 170 units with the space
  // below.
  return y + static_cast<int>((std::size(rows) + kColumns - 1) / kColumns) * 50 + 20;
}

// One plot of three of the cyclic sample's quantities against the time.
void trendPlot(QPainter& p, const QRect& box, const std::vector<protocol::TrendPoint>& points, int first,
               const QString& title, const QStringList& names) {
  // `points` must not be empty, since its first and last entries are read below; trend() sees to
  // that. `first` is the index of the first of three consecutive values in the sample, one for
  // each curve.
  p.setPen(QPen(kRule, 2));
  p.drawRect(box);
  p.setPen(kInk);
  p.setFont(reportFont(28, true));
  p.drawText(box.adjusted(12, 6, -12, 0), Qt::AlignLeft | Qt::AlignTop, title);
  const QRect plot = box.adjusted(110, 50, -20, -40);
  // The seeds lie outside the expected values, so the first sample replaces both. The three curves
  // share one range, which keeps them comparable with one another.
  double low = 1e300, high = -1e300;
  for (const auto& point : points)
    for (int k = first; k < first + 3; ++k) {
      low = std::min(low, point.sample.values[static_cast<std::size_t>(k)]);
      high = std::max(high, point.sample.values[static_cast<std::size_t>(k)]);
    }
  // A flat set of curves would make the division by the range below fail. Widening by one either
  // way avoids that and puts the line in the middle: a constant 230 is drawn on a scale of 229 to
  // 231.
  if (high - low < 1e-9) {
    low -= 1;
    high += 1;
  }
  const auto t0 = points.front().at;
  // The time axis covers at least one second, so points that carry the same time do not lead to a
  // division by zero.
  const double span = std::max(1.0, std::chrono::duration<double>(points.back().at - t0).count());
  p.setFont(reportFont(22));
  p.setPen(kRule.darker(140));
  // Index 0 is the power factor group, whose small range needs three decimals; voltages and
  // currents get one.
  p.drawText(QRect(box.left(), plot.top() - 14, 104, 28), Qt::AlignRight | Qt::AlignVCenter, QString::number(high, 'f', first == 0 ? 3 : 1));
  p.drawText(QRect(box.left(), plot.bottom() - 14, 104, 28), Qt::AlignRight | Qt::AlignVCenter, QString::number(low, 'f', first == 0 ? 3 : 1));
  const auto clock = [](std::chrono::system_clock::time_point at) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(at)).toString(QStringLiteral("hh:mm:ss"));
  };
  p.drawText(QRect(plot.left(), plot.bottom() + 4, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, clock(t0));
  p.drawText(QRect(plot.right() - 300, plot.bottom() + 4, 300, 30), Qt::AlignRight | Qt::AlignVCenter, clock(points.back().at));
  const QColor colours[3] = {QColor(0xD0, 0xA0, 0), QColor(0, 0x90, 0), QColor(0xD0, 0x20, 0x20)};
  for (int k = 0; k < 3; ++k) {
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double x = plot.left() + std::chrono::duration<double>(points[i].at - t0).count() / span * plot.width();
      const double v = points[i].sample.values[static_cast<std::size_t>(first + k)];
      // y grows downwards on the page, hence the subtraction. On a scale of 220 to 240, a value of
      // 235 lies three quarters of the plot's height above its bottom edge.
      const double yy = plot.bottom() - (v - low) / (high - low) * plot.height();
      // The first point only positions the path; a line to it would start from the path's default
      // origin at the page's corner.
      if (i == 0) path.moveTo(x, yy);
      else path.lineTo(x, yy);
    }
    p.setPen(QPen(colours[k], 3));
    p.drawPath(path);
    p.setFont(reportFont(26, true));
    // The names stand side by side at the top right, 100 units apart, and take their curve's
    // colour from the pen set above, so they serve as the legend.
    p.drawText(QRect(box.right() - 330 + k * 100, box.top() + 6, 90, 36), Qt::AlignRight | Qt::AlignVCenter, names.value(k));
  }
}

int trend(QPainter& p, int y, const protocol::CommissioningData& d) {
  y = section(p, y, QStringLiteral("最近一小时趋势"));
  // A curve needs two points, and trendPlot needs at least one, so shorter data gets a note
  // instead of the plots.
  if (d.trend.size() < 2) {
    p.setFont(reportFont(30));
    p.drawText(QRect(kMargin, y, kWidth, 46), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("无趋势数据（循环读的采样才有趋势）"));
    return y + 60;
  }
  const int h = 300;
  // The sample holds the power factors first, then the voltages, then the currents.
  trendPlot(p, QRect(kMargin, y, kWidth, h), d.trend, 3, QStringLiteral("电压 (V)"), {"UA", "UB", "UC"});
  trendPlot(p, QRect(kMargin, y + h + 20, kWidth, h), d.trend, 6, QStringLiteral("电流 (A)"), {"IA", "IB", "IC"});
  trendPlot(p, QRect(kMargin, y + 2 * (h + 20), kWidth, h), d.trend, 0, QStringLiteral("功率因数"),
            {QStringLiteral("A相"), QStringLiteral("B相"), QStringLiteral("C相")});
  return y + 3 * (h + 20);
}

int problems(QPainter& p, int y, const protocol::CommissioningData& d) {
  // With no failures the section is left out, title included, unlike the sections that print
  // "未读到".
  if (d.problems.empty()) return y;
  y = section(p, y, QStringLiteral("读取失败"));
  p.setFont(reportFont(28));
  p.setPen(kFailure);
  for (const std::string& problem : d.problems) {
    p.drawText(QRect(kMargin, y, kWidth, 40), Qt::AlignLeft | Qt::AlignVCenter, utf8(problem));
    y += 42;
  }
  p.setPen(kInk);
  return y;
}

}  // namespace

// Draws page one, moves the device to a new page, then draws page two. Sections that return a y
// hand it to the next one, so a longer section pushes down what follows it on the same page. The
// painter must already be active on its device.
void paintCommissioningReport(QPainter& painter, const protocol::CommissioningData& data) {
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps the 2100 by 2970 layout onto the device's whole area, whatever its resolution. At 300
  // dots per inch an A4 page is about 2480 dots wide, so one unit comes to about 1.18 dots. It is
  // applied anew for the second page.
  const auto page = [&] {
    painter.setViewport(QRect(QPoint(0, 0), QSize(painter.device()->width(), painter.device()->height())));
    painter.setWindow(0, 0, kPageWidth, kPageHeight);
  };
  page();
  header(painter, data);
  // The header returns no height; its rows end at 400, and the body starts at this fixed place
  // below them.
  int y = 520;
  y = readings(painter, y, data);
  y = steps(painter, y, data);
  y = energy(painter, y, data);
  harmonics(painter, y, data);
  footer(painter, 1);

  // Both the PDF writer and the printer are paged devices, so the cast finds either of them and
  // one function serves for saving and printing.
  if (auto* writer = dynamic_cast<QPagedPaintDevice*>(painter.device())) writer->newPage();
  page();
  y = section(painter, kMargin, QStringLiteral("调试报告（续）  ") + utf8(data.time));
  y = parameters(painter, y, data);
  y = traffic(painter, y, data);
  y = trend(painter, y, data);
  problems(painter, y, data);
  footer(painter, 2);
}

// The PDF is built in memory first, and the file is touched only after the drawing has ended.
QString writeCommissioningReport(const protocol::CommissioningData& data, const QString& path) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    // No page margins here, because the layout already keeps its own; margins in both places would
    // shrink and shift the drawing.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("调试报告"));
    writer.setCreator(QStringLiteral("TOLVEK21路控制器通讯测试软件 ") + utf8(data.toolVersion));
    // Declared after the writer so that it is destroyed first at the end of the block. That
    // finishes the PDF, and the buffer must not be read before then, as the end of the document
    // would be missing.
    QPainter painter(&writer);
    paintCommissioningReport(painter, data);
  }
  // The byte array is converted with its full length, so zero bytes inside the PDF survive. An
  // empty answer means success; other text is the reason put into the message.
  const std::string why = platform::saveFileWhole(path.toStdString(), buffer.data().toStdString());
  if (why.empty()) return {};
  return QStringLiteral("报告保存失败：%1（%2）").arg(path, utf8(why));
}

QString printCommissioningReport(const protocol::CommissioningData& data, QPrinter& printer) {
  // The pages carry their own margins: the paper is drawn on whole, as the PDF's page is.
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  // Puts the origin at the paper's corner rather than at the corner of the printable area.
  printer.setFullPage(true);
  printer.setDocName(QStringLiteral("调试报告"));
  printer.setCreator(QStringLiteral("TOLVEK21路控制器通讯测试软件 ") + utf8(data.toolVersion));
  QPainter painter;
  // begin() is called explicitly, not through the painter's constructor, so that a printer that
  // cannot start is reported before anything is drawn.
  if (!painter.begin(&printer)) return QStringLiteral("报告打印失败：打印机无法开始打印");
  paintCommissioningReport(painter, data);
  // Ending the painter here makes its result available; left to the destructor, a failure at this
  // point would go unreported.
  if (!painter.end()) return QStringLiteral("报告打印失败：打印未能完成");
  return {};
}

}  // namespace ui
