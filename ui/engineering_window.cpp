// The engineering window: the main window's hidden pages taken in and laid out side by side, the
// link that opens it, its status line, the harmonic chart, the trend page and the basic page's
// captions.
#include "ui/engineering_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include "protocol/page_decoders.h"
#include "ui/Ufrmmain.h"
#include "ui/commissioning_panel.h"
#include "ui/controls.h"
#include "ui/harmonic_chart.h"
#include "ui/message_box.h"
#include "ui/myLEDFont.h"
#include "ui/trend_page.h"

namespace ui {

namespace {

// The containers at their own sizes: the button panel above the page control, the digital
// inputs and outputs to its right, the status bar along the bottom.
constexpr int kMargin = 8;
constexpr QPoint kButtonPanel{kMargin, kMargin};
constexpr QPoint kPages{kMargin, 52};
constexpr QPoint kInputs{776, 52};
constexpr QPoint kOutputs{776, 170};
constexpr QSize kWindow{1064, 604};
// The commissioning group below the digital outputs.
constexpr QRect kCommissioning{776, 400, 280, 110};
constexpr int kStatusBarHeight = 22;

// The link on the main window, below the traffic monitor's "通讯监视" at (512, 150).
constexpr QRect kLink{512, 172, 52, 12};

// On the harmonics page the lists give up their lower part to the chart.
constexpr int kListHeight = 186;
constexpr QRect kHarmonicChart{14, 238, 732, 234};

// The trend page's button, after 循环读 on the data page's tool bar.
constexpr QRect kTrendButton{528, 6, 96, 28};
constexpr int kTrendPageIndex = 3;

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

}  // namespace

EngineeringWindow::EngineeringWindow(TFrmMain& main) : QWidget(&main, Qt::Window), main_(main) {
  setObjectName(QStringLiteral("FrmEngineering"));
  setWindowTitle(QStringLiteral("工程页面"));
  setFont(windowFont(12));
  setFixedSize(kWindow);

  link_ = new LinkLabel(QStringLiteral("工程页面"), &main);
  link_->setObjectName(QStringLiteral("EngineeringLink"));
  link_->setGeometry(kLink);
  setTextColor(link_, Qt::white);
  link_->raise();
  connect(link_, &LinkLabel::clicked, this, reporting([this] { open(); }));

  takePages();
  addHarmonicChart();
  addTrendPage();
  captionBasicPage();
  buildStatusBar();
  commissioning_ = new CommissioningPanel(main_, *this);
  commissioning_->setGeometry(kCommissioning);
}

void EngineeringWindow::takePages() {
  const std::pair<QWidget*, QPoint> pages[] = {{main_.RzPanel1, kButtonPanel},
                                               {main_.RzPageControl1, kPages},
                                               {main_.RzGroupBox2, kInputs},
                                               {main_.RzGroupBox1, kOutputs}};
  for (const auto& [page, at] : pages) {
    // A new parent hides the widget, as the main window had created it; open() shows it.
    page->setParent(this);
    page->move(at);
  }
  // "退 出" of the button panel closes this window only; "退出程序" on the main face still ends
  // the program.
  QObject::disconnect(main_.RzBitBtn4, &QPushButton::clicked, &main_, nullptr);
  connect(main_.RzBitBtn4, &QPushButton::clicked, this, &QWidget::close);
}

void EngineeringWindow::addHarmonicChart() {
  for (QListWidget* list : {main_.hwlist_a, main_.hwlist_b, main_.hwlist_c, main_.hwlist_a1, main_.hwlist_b1,
                            main_.hwlist_c1})
    list->resize(list->width(), kListHeight);
  harmonics_ = new HarmonicChart(main_.TabSheet9);
  harmonics_->setGeometry(kHarmonicChart);
}

void EngineeringWindow::addTrendPage() {
  QWidget* sheet = main_.RzPageControl4->addPage(QStringLiteral("TrendSheet"), QStringLiteral("趋势曲线"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  trend_ = new TrendPage(sheet);
  layout->addWidget(trend_);

  trendButton_ = new Button(QStringLiteral("趋势曲线"), main_.RzPanel4);
  trendButton_->setObjectName(QStringLiteral("TrendButton"));
  trendButton_->setGeometry(kTrendButton);
  connect(trendButton_, &QPushButton::clicked, this, reporting([this] { showTrendPage(); }));
}

// As the other pages of the tool bar do, and with the cyclic read at hand, which feeds the
// trend; the single read has nothing to read for it.
void EngineeringWindow::showTrendPage() {
  main_.RzPageControl4->setActivePageIndex(kTrendPageIndex);
  main_.RzBitBtn38->hide();
  main_.RzBitBtn16->show();
}

// Each display of the basic page under the quantity its register holds; a display whose
// register starts no quantity keeps its initial text and says so.
void EngineeringWindow::captionBasicPage() {
  for (std::uint16_t address : protocol::basicPageDisplayRegisters()) {
    TLEDFontNum* display = main_.display(QString::fromStdString(protocol::basicPageDisplayName(address)));
    if (!display) continue;
    QString caption = QStringLiteral("%1  ").arg(address, 4, 16, QLatin1Char('0')).toUpper();
    bool used = false;
    for (const protocol::BasicPageQuantity& quantity : protocol::basicPageQuantities())
      if (quantity.address == address) {
        caption += QString::fromUtf8(quantity.caption);
        used = true;
      }
    if (!used) caption += QStringLiteral("（无此量）");
    auto* label = new QLabel(caption, display->parentWidget());
    label->setObjectName(QStringLiteral("Caption_") + display->objectName());
    setTextColor(label, used ? QColor(220, 220, 220) : QColor(130, 130, 130));
    label->setGeometry(display->x(), display->y() - 16, 172, 14);
  }
}

void EngineeringWindow::buildStatusBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("EngineeringStatusBar"));
  bar->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(3);
  status_ = new QLabel(bar);
  status_->setObjectName(QStringLiteral("EngineeringStatus"));
  address_ = new QLabel(bar);
  address_->setObjectName(QStringLiteral("EngineeringAddress"));
  for (QLabel* pane : {status_, address_}) {
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setMargin(1);
  }
  address_->setToolTip(QStringLiteral("本窗口的请求发往主窗口“通讯地址”所选的地址"));
  row->addWidget(status_, 1);
  row->addWidget(address_);
  const auto showAddress = [this](const QString& text) { address_->setText(QStringLiteral("请求地址：") + text); };
  showAddress(main_.cid->currentText());
  connect(main_.cid, &QComboBox::currentTextChanged, this, showAddress);
}

void EngineeringWindow::open() {
  for (QWidget* page : {main_.RzPanel1, static_cast<QWidget*>(main_.RzPageControl1),
                        static_cast<QWidget*>(main_.RzGroupBox2), static_cast<QWidget*>(main_.RzGroupBox1)})
    page->show();
  show();
  raise();
  activateWindow();
}

void EngineeringWindow::note(const protocol::EngineeringNote& note) {
  if (note.status) {
    const QString text = QString::fromStdString(*note.status);
    const bool failed = text.contains(QStringLiteral("失败")) || text.contains(QStringLiteral("未确认"));
    const bool done = text.contains(QStringLiteral("成功"));
    setTextColor(status_, failed ? QColor(0xC0, 0, 0) : done ? QColor(0, 0x80, 0) : palette().color(QPalette::WindowText));
    status_->setText(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss  ")) + text);
    emit statusNoted(text);
  }
  if (note.cyclic) trend_->addSample(std::chrono::steady_clock::now(), std::chrono::system_clock::now(), *note.cyclic);
  if (note.spectrum) harmonics_->setSpectrum(*note.spectrum);
}

EngineeringWindow* attachEngineeringWindow(TFrmMain& main) { return new EngineeringWindow(main); }

EngineeringWindow* engineeringWindowOf(const TFrmMain& main) {
  return main.findChild<EngineeringWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

void noteForEngineering(const TFrmMain& main, const protocol::EngineeringNote& note) {
  if (EngineeringWindow* window = engineeringWindowOf(main)) window->note(note);
}

}  // namespace ui
