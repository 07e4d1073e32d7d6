// TFrmMain's layout: the visible face with its links, the status bar, the hidden containers
// and pages, and the names by which every control is found.
#include "ui/Ufrmmain.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "settings/meter_settings.h"
#include "ui/glyphs.h"
#include "ui/myLEDFont.h"

namespace {

// Works on a copy of the widget's palette and changes the WindowText role alone, so a background
// set earlier through setBackground survives. Child widgets inherit the colour unless they set
// their own, which buildStatusBar relies on.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

// A plain child widget leaves its background unpainted by default, so the Window colour shows only
// because auto fill is switched on as well. Without it the parent would show through.
void setBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The label is sized once, to its text in the font inherited from the parent. A caller that
// changes the font or the text afterwards has to call adjustSize() again, or the label keeps the
// old width and clips. It gets no object name here; wrap it in named() if it must be found later.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, const QColor& color = Qt::black) {
  auto* label = new QLabel(text, parent);
  setTextColor(label, color);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// The font comes by value, so bold(font()) leaves the window's own font as it is.
QFont bold(QFont font) {
  font.setBold(true);
  return font;
}

QLabel* makePicture(QWidget* parent, const QPixmap& picture, const QRect& geometry) {
  auto* image = new QLabel(parent);
  image->setGeometry(geometry);
  image->setPixmap(picture);
  // Sent beneath its siblings, so the controls of the page stay visible and clickable whether they
  // are made before or after the picture.
  image->lower();
  return image;
}

// Three hexadecimal digits with leading zeros, and toUpper() applies to the digits only, not to
// the prefix: "LED_" with 0x13A gives "LED_13A".
QString hexName(const char* prefix, int value) {
  return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(value, 3, 16, QLatin1Char('0')).toUpper();
}

// Registers of the basic-quantities page and of the energy page, as their displays' names say.
const int kBasicRegisters[26] = {0x130, 0x131, 0x132, 0x133, 0x135, 0x136, 0x137, 0x139, 0x13A,
                                 0x13B, 0x13E, 0x13F, 0x140, 0x142, 0x143, 0x144, 0x146, 0x147,
                                 0x148, 0x14A, 0x14B, 0x14C, 0x14D, 0x14E, 0x150, 0x152};
// Runs parallel to kEnergyCaptions: entry i of both describes row i of the energy page, so an
// insertion or a reordering has to be made in both.
const int kEnergyRegisters[8] = {0x156, 0x158, 0x15A, 0x15C, 0x15E, 0x160, 0x162, 0x164};
const char* const kEnergyCaptions[8] = {"有功电度Ep_imp",     "有功电度Ep_exp",     "感性无功电度Eq_imp",
                                        "容性无功电度Eq_exp", "净有功电度Ep_total", "网络有功电度Ep_net",
                                        "净无功电度Eq_total", "网络无功电度Eq_net"};

}  // namespace

// The window itself, then its controls in the order a window description creates them: the
// order decides which control lies on top where two overlap.
void TFrmMain::buildLayout() {
  // Set directly instead of through named(), so the window itself gets no entry in components_
  // here.
  setObjectName(QStringLiteral("FrmMain"));
  // Comes before any control is made: the controls inherit this font, makeLabel measures its text
  // with it, and bold(font()) derives from it.
  setFont(ui::windowFont(12));
  // The positions below are absolute pixels without a layout manager, so the size is fixed. The
  // height is the 388 pixels of the background plus the 19 of the status bar.
  setFixedSize(625, 407);
  // Centring needs the final size, hence after setFixedSize. Without a primary screen the window
  // keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The order also carries a dependency: buildParameterPage puts its controls on TabSheet1, which
  // buildDataPage creates, so it has to run after it.
  buildFace();
  buildStatusBar();
  buildButtonPanel();
  buildInputGroup();
  buildOutputGroup();
  buildDataPage();
  buildParameterPage();
}

// Sets the object name as written but files the object under the lower-case name: "LED_13A" is
// stored as "led_13a". Names that differ only in case therefore collide, and the later one
// replaces the earlier. Returning the same typed pointer lets a call wrap a constructor. Ownership
// stays with the Qt parent.
template <class T>
T* TFrmMain::named(T* object, const QString& name) {
  object->setObjectName(name);
  components_.insert(name.toLower(), object);
  return object;
}

// Lower-cases the name just as named() does, so the case of the request does not matter. An
// unknown name gives null.
QObject* TFrmMain::FindComponent(const QString& name) const { return components_.value(name.toLower()); }

TLEDFontNum* TFrmMain::display(const QString& name) const { return component<TLEDFontNum>(name); }

// Gives the display a name and a position only. The caller settles the size: buildFace with
// resize(), buildDataPage through ui::fitToText once the digits are configured.
TLEDFontNum* TFrmMain::makeDisplay(QWidget* parent, const QString& name, int x, int y) {
  auto* display = named(new TLEDFontNum(parent), name);
  display->move(x, y);
  return display;
}

QPushButton* TFrmMain::makeButton(QWidget* parent, const QString& name, const QString& caption,
                                  const QRect& geometry) {
  auto* button = named(new ui::Button(caption, parent), name);
  button->setGeometry(geometry);
  return button;
}

// Unlike makeLabel, the area is given and not fitted to the text, so a longer text or a larger
// font needs a wider rectangle from the caller.
ui::LinkLabel* TFrmMain::makeLink(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
                                  const QColor& color) {
  auto* link = named(new ui::LinkLabel(text, parent), name);
  link->setGeometry(geometry);
  setTextColor(link, color);
  return link;
}

// Builds one row: the caption right-aligned up to x 209, the entry from 214 to 334, the unit from
// 342. Caption and unit stand 3 pixels lower, which centres the 14-pixel caption on the 20-pixel
// entry.
ui::EntryBox* TFrmMain::makeEntry(QWidget* page, const QString& name, const QString& caption, int y,
                                  const QString& unit, QLabel** captionLabel) {
  // The component name doubles as the key of the parameter definition, which supplies the items
  // and the initial text. Renaming an entry therefore means renaming its definition too.
  const settings::ParameterEntryDefinition& definition = settings::parameterEntryDefinition(name.toStdString());
  QStringList items;
  for (const std::string& item : definition.items) items.append(QString::fromStdString(item));
  auto* label = new QLabel(caption, page);
  label->setGeometry(20, y + 3, 190, 14);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Handed out only on request, for a caller that has to hide the caption along with its entry;
  // the label has no name to find it by.
  if (captionLabel) *captionLabel = label;
  auto* entry = named(new ui::EntryBox(page), name);
  entry->setGeometry(214, y, 121, 20);
  // Filled before the initial text is set, so that the text has the last word on what the entry
  // shows.
  entry->fill(items);
  // The initial text chooses no item, although it may equal one.
  entry->setEditText(QString::fromUtf8(definition.defaultText));
  if (!unit.isEmpty()) makeLabel(page, unit, 342, y + 3);
  return entry;
}

void TFrmMain::buildFace() {
  RzBackground1 = named(new QWidget(this), QStringLiteral("RzBackground1"));
  RzBackground1->setGeometry(0, 0, 625, 388);
  setBackground(RzBackground1, Qt::black);

  // A sibling of RzBackground1, not its child, and made later, so it lies on top. It reaches x 709
  // and is cut off at the window's edge at 625.
  Panel1 = named(new QWidget(this), QStringLiteral("Panel1"));
  Panel1->setGeometry(27, 36, 683, 347);
  setBackground(Panel1, Qt::black);
  // Positions inside add up through both panels: a display at (176, 106) here appears at (203,
  // 174) in the window.
  RzPanel7 = named(new QWidget(Panel1), QStringLiteral("RzPanel7"));
  RzPanel7->setGeometry(0, 32, 609, 262);
  setBackground(RzPanel7, Qt::black);

  Label34 = named(makeLabel(RzPanel7, QStringLiteral("电容投切状态"), 72, 24, toQColor(clLime)), QStringLiteral("Label34"));
  Label34->setFont(bold(font()));
  // Bold text is wider than the regular text makeLabel measured, so the label is fitted again.
  Label34->adjustSize();
  const int columns[7] = {192, 228, 264, 300, 336, 372, 408};
  const int rows[3] = {0, 21, 43};
  // Fills row by row, seven lamps to a row. The array counts from 0 and the names from 1: n = 9 is
  // column 2 of row 1, at (264, 21), and is called "Shape10".
  for (int n = 0; n < 21; ++n) {
    Shape[n] = named(new ui::LampShape(clLime, RzPanel7), QStringLiteral("Shape%1").arg(n + 1));
    Shape[n]->setGeometry(columns[n % 7], rows[n / 7], 17, 17);
  }

  const QFont heads = ui::songtiFont(14);
  Label40 = named(makeLabel(RzPanel7, QStringLiteral("A相"), 202, 77, toQColor(clLime)), QStringLiteral("Label40"));
  Label41 = named(makeLabel(RzPanel7, QStringLiteral("B相"), 306, 79, toQColor(clLime)), QStringLiteral("Label41"));
  Label42 = named(makeLabel(RzPanel7, QStringLiteral("C相"), 418, 82, toQColor(clLime)), QStringLiteral("Label42"));
  for (QLabel* head : {Label40, Label41, Label42}) {
    head->setFont(heads);
    head->adjustSize();
  }
  Label46 = named(makeLabel(RzPanel7, QStringLiteral("电压:"), 84, 123, toQColor(clLime)), QStringLiteral("Label46"));
  Label47 = named(makeLabel(RzPanel7, QStringLiteral("电流:"), 84, 166, toQColor(clLime)), QStringLiteral("Label47"));
  Label48 = named(makeLabel(RzPanel7, QStringLiteral("COSΦ:"), 85, 216, toQColor(clLime)), QStringLiteral("Label48"));
  for (QLabel* head : {Label46, Label47, Label48}) {
    head->setFont(bold(font()));
    head->adjustSize();
  }

  // The column picks the phase and the row the quantity: i = 4 gives x[1] and y[1], so labIB lands
  // at (280, 154). The tables of members and names must keep that order.
  const int x[3] = {176, 280, 384};
  TLEDFontNum** displays[9] = {&labUA, &labUB, &labUC, &labIA, &labIB, &labIC, &labCOSA, &labCOSB, &labCOSC};
  const char* const names[9] = {"labUA", "labUB", "labUC", "labIA", "labIB", "labIC", "labCOSA", "labCOSB", "labCOSC"};
  const int y[3] = {106, 154, 202};
  for (int i = 0; i < 9; ++i) {
    TLEDFontNum* display = makeDisplay(RzPanel7, QString::fromLatin1(names[i]), x[i % 3], y[i / 3]);
    display->setThick(3);
    display->setSpace(3);
    display->setText("000.0");
    display->setDrawDarkColor(false);
    // The columns are 104 pixels apart, which leaves 19 between neighbouring displays.
    display->resize(85, 37);
    // A current of 1000 A or more ("1234.5") needs a fifth cell; it narrows the digits to
    // keep to its column instead of running into the next display.
    display->setFitWidth(85);
    *displays[i] = display;
  }

  Label35 = named(makeLabel(this, QStringLiteral("通讯地址"), 219, 16, Qt::white), QStringLiteral("Label35"));
  cid = named(new QComboBox(this), QStringLiteral("cid"));
  cid->setEditable(false);
  // Covers x 275 to 355, while RzPanel8 starts at 326: those last 30 pixels are what the raise
  // below is for.
  cid->setGeometry(275, 12, 81, 20);

  buildLinks();
  // The transparent link panel overlaps the right end of the address list; the list stays
  // on top so that its arrow can be clicked.
  cid->raise();

  // Lies within the area of Panel1. As a later child of the same window it comes out on top, where
  // it can be seen and clicked.
  BitBtn1 = makeButton(this, QStringLiteral("BitBtn1"), QStringLiteral("读取"), QRect(512, 64, 81, 65));

  // Only the interval is set here; the timer is not started.
  Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
}

// Every link of the face, each bound by its name in bindHandlers.
void TFrmMain::buildLinks() {
  RzPanel8 = named(new QWidget(this), QStringLiteral("RzPanel8"));
  RzPanel8->setGeometry(326, 6, 273, 25);
  // Rectangles are relative to RzPanel8, so Label39 at x 216 appears at 542 in the window.
  Label37 = makeLink(RzPanel8, QStringLiteral("Label37"), QStringLiteral("串口设置"), QRect(83, 8, 52, 12), Qt::white);
  Label38 = makeLink(RzPanel8, QStringLiteral("Label38"), QStringLiteral("关于软件"), QRect(141, 8, 52, 12), Qt::white);
  Label39 = makeLink(RzPanel8, QStringLiteral("Label39"), QStringLiteral("退出程序"), QRect(216, 8, 52, 12), Qt::red);
}

void TFrmMain::buildStatusBar() {
  RzStatusBar1 = named(new QWidget(this), QStringLiteral("RzStatusBar1"));
  RzStatusBar1->setGeometry(0, 388, 625, 19);
  // Set on the bar, from which the panes made below inherit it.
  setTextColor(RzStatusBar1, Qt::darkBlue);
  RzClockStatus1 = named(new ui::ClockPane(RzStatusBar1), QStringLiteral("RzClockStatus1"));
  COMMSTATE = named(new QLabel(QStringLiteral("通讯口状态"), RzStatusBar1), QStringLiteral("COMMSTATE"));
  COMMSTATE->setToolTip(QStringLiteral("通讯口状态"));
  // The cast gives both list elements one type; a braced list in a range-for cannot be deduced
  // from a ClockPane pointer and a QLabel pointer.
  for (QLabel* pane : {static_cast<QLabel*>(RzClockStatus1), COMMSTATE}) {
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setMargin(1);
  }
  Commstat = named(new ui::GlyphPane(0, 2, RzStatusBar1), QStringLiteral("Commstat"));
  // Needs all three panes to exist, since it reads or places each of them.
  arrangeStatusPanes();
}

// The panes from the left: the clock, the port state sized to its text, the glyph.
void TFrmMain::arrangeStatusPanes() {
  const int height = RzStatusBar1->height() - 2;
  // Measured on a sample of full length and not on the current time, so the panes to the right do
  // not shift as the clock ticks.
  const int clockWidth = RzClockStatus1->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
  RzClockStatus1->setGeometry(1, 1, clockWidth, height);
  // The size hint follows the text, so this has to run again after each change of it, as
  // showPaneText does. right() is the last pixel inside a pane: a clock 100 wide starting at 1
  // ends at 100, and this pane starts at 103.
  COMMSTATE->setGeometry(RzClockStatus1->geometry().right() + 3, 1, COMMSTATE->sizeHint().width() + 4, height);
  // showPaneText reckons with the same 37 pixels when it works out the room for the text; change
  // both together.
  Commstat->setGeometry(COMMSTATE->geometry().right() + 3, 1, 37, height);
}

void TFrmMain::buildButtonPanel() {
  RzPanel1 = named(new QWidget(this), QStringLiteral("RzPanel1"));
  // Starts below the 407 pixels of the window, and is hidden as well. The buttons can still be
  // reached through their members and names.
  RzPanel1->setGeometry(0, 420, 625, 40);
  const char* const captions[5] = {"参数设置", "数据采集", "串口设置", "退 出", "关于软件"};
  QPushButton** buttons[5] = {&RzBitBtn1, &RzBitBtn2, &RzBitBtn3, &RzBitBtn4, &RzBitBtn5};
  for (int i = 0; i < 5; ++i)
    *buttons[i] = makeButton(RzPanel1, QStringLiteral("RzBitBtn%1").arg(i + 1), QString::fromUtf8(captions[i]),
                             QRect(8 + i * 104, 6, 96, 28));
  RzPanel1->hide();
}

// Four lamps, each under its label: "DI1" over Shape_DI1 and so on.
void TFrmMain::makeLampRow(QWidget* group, const QString& prefix, std::array<ui::LampShape*, 4>& lamps) {
  // With prefix "DI", i = 2 gives the label "DI3" at x 106 and the lamp "Shape_DI3" at 108, kept
  // in lamps[2].
  for (int i = 0; i < 4; ++i) {
    const QString number = QString::number(i + 1);
    makeLabel(group, prefix + number, 18 + i * 44, 22);
    lamps[i] = named(new ui::LampShape(clGreen, group), QStringLiteral("Shape_") + prefix + number);
    lamps[i]->setGeometry(20 + i * 44, 40, 17, 17);
  }
}

void TFrmMain::buildInputGroup() {
  RzGroupBox2 = named(new QGroupBox(QStringLiteral(" 状态量输入  "), this), QStringLiteral("RzGroupBox2"));
  // Begins to the right of the window's 625 pixels, as does the output group, so showing it alone
  // would not bring it into view.
  RzGroupBox2->setGeometry(640, 0, 200, 110);
  makeLampRow(RzGroupBox2, QStringLiteral("DI"), Shape_DI);
  RzBitBtn6 = makeButton(RzGroupBox2, QStringLiteral("RzBitBtn6"), QStringLiteral("读"), QRect(62, 72, 75, 26));
  RzGroupBox2->hide();
}

void TFrmMain::buildOutputGroup() {
  RzGroupBox1 = named(new QGroupBox(QStringLiteral(" 状态量输出 "), this), QStringLiteral("RzGroupBox1"));
  RzGroupBox1->setGeometry(640, 120, 280, 220);
  makeLampRow(RzGroupBox1, QStringLiteral("DO"), Shape_DO);
  RzBitBtn7 = makeButton(RzGroupBox1, QStringLiteral("RzBitBtn7"), QStringLiteral("读"), QRect(196, 34, 70, 26));
  DO_ID = named(new ui::RadioGroup(QStringLiteral(" DO选择 "), {"DO1", "DO2", "DO3", "DO4"}, RzGroupBox1),
                QStringLiteral("DO_ID"));
  DO_ID->setGeometry(12, 72, 110, 130);
  DO_STATE = named(new ui::RadioGroup(QStringLiteral(" DO状态 "), {"ON", "OFF"}, RzGroupBox1), QStringLiteral("DO_STATE"));
  DO_STATE->setGeometry(134, 72, 110, 80);
  // Both groups start with a choice made, DO1 and ON. In DO_STATE index 0 is ON and index 1 is
  // OFF, the reverse of the usual 0 and 1.
  DO_ID->setItemIndex(0);
  DO_STATE->setItemIndex(0);
  RzBitBtn8 = makeButton(RzGroupBox1, QStringLiteral("RzBitBtn8"), QStringLiteral("写"), QRect(134, 168, 110, 30));
  RzGroupBox1->hide();
}

void TFrmMain::buildDataPage() {
  RzPageControl1 = named(new ui::PageControl(this), QStringLiteral("RzPageControl1"));
  RzPageControl1->setGeometry(0, 470, 760, 520);
  // Added ahead of TabSheet1 in spite of the numbers in the names, so go by this order and not by
  // the names when using page indexes.
  TabSheet2 = named(RzPageControl1->addPage(QStringLiteral("TabSheet2"), QStringLiteral("数据采集")),
                    QStringLiteral("TabSheet2"));
  TabSheet1 = named(RzPageControl1->addPage(QStringLiteral("TabSheet1"), QStringLiteral("参数设置")),
                    QStringLiteral("TabSheet1"));

  RzPanel4 = named(new QWidget(TabSheet2), QStringLiteral("RzPanel4"));
  RzPanel4->setGeometry(0, 0, 760, 40);
  const char* const tools[5] = {"基本电参量", "电度参量", "谐波参量", "单次读", "循环读"};
  // Button numbers do not follow the positions, so captions, numbers and members are matched by
  // index: i = 2 makes RzBitBtn31 with "谐波参量" at x 216.
  const int toolNumbers[5] = {14, 15, 31, 38, 16};
  QPushButton** toolButtons[5] = {&RzBitBtn14, &RzBitBtn15, &RzBitBtn31, &RzBitBtn38, &RzBitBtn16};
  for (int i = 0; i < 5; ++i)
    *toolButtons[i] = makeButton(RzPanel4, QStringLiteral("RzBitBtn%1").arg(toolNumbers[i]),
                                 QString::fromUtf8(tools[i]), QRect(8 + i * 104, 6, 96, 28));

  RzPageControl4 = named(new ui::PageControl(TabSheet2), QStringLiteral("RzPageControl4"));
  RzPageControl4->setGeometry(0, 44, 760, 476);
  TabSheet7 = named(RzPageControl4->addPage(QStringLiteral("TabSheet7"), QStringLiteral("基本电参量")),
                    QStringLiteral("TabSheet7"));
  TabSheet8 = named(RzPageControl4->addPage(QStringLiteral("TabSheet8"), QStringLiteral("电度参量")),
                    QStringLiteral("TabSheet8"));
  TabSheet9 = named(RzPageControl4->addPage(QStringLiteral("TabSheet9"), QStringLiteral("谐波参量")),
                    QStringLiteral("TabSheet9"));

  // The small displays take their settings in the order a window description applies them,
  // since each setter checks against the values before it.
  makePicture(TabSheet7, ui::panelPicture(QSize(760, 476), qApp->devicePixelRatio()), QRect(0, 0, 760, 476));
  // Four to a row, in the order of kBasicRegisters: i = 25 is column 1 of row 6, so "LED_152"
  // stands at (220, 294). basicDisplays keeps the same index, which ties each display to its
  // register.
  for (int i = 0; i < 26; ++i) {
    TLEDFontNum* led = makeDisplay(TabSheet7, hexName("LED_", kBasicRegisters[i]), 40 + (i % 4) * 180, 30 + (i / 4) * 44);
    led->setOffSetX(2);
    led->setOffSetY(1);
    led->setWordWidth(10);
    led->setWordHeight(15);
    led->setThick(1);
    led->setSpace(3);
    led->setText("00000.");
    // Comes last, when the text and the digit sizes are final.
    ui::fitToText(led);
    basicDisplays[i] = led;
  }

  makePicture(TabSheet8, ui::panelPicture(QSize(760, 476), qApp->devicePixelRatio()), QRect(0, 0, 760, 476));
  // One row per register: i = 3 puts "LED_15C" at y 162 and its caption 4 pixels lower, at 166.
  for (int i = 0; i < 8; ++i) {
    makeLabel(TabSheet8, QString::fromUtf8(kEnergyCaptions[i]), 60, 34 + i * 44, QColor(220, 220, 220));
    TLEDFontNum* led = makeDisplay(TabSheet8, hexName("LED_", kEnergyRegisters[i]), 220, 30 + i * 44);
    led->setOffSetX(2);
    led->setOffSetY(1);
    led->setWordWidth(12);
    led->setWordHeight(15);
    led->setThick(1);
    led->setSpace(1);
    led->setText("0000000000.");
    ui::fitToText(led);
    energyDisplays[i] = led;
  }

  makePicture(TabSheet9, ui::panelPicture(QSize(760, 476), qApp->devicePixelRatio()), QRect(0, 0, 760, 476));
  const char* const reads[6] = {"读UA", "读UB", "读UC", "读IA", "读IB", "读IC"};
  QPushButton** readButtons[6] = {&RzBitBtn32, &RzBitBtn33, &RzBitBtn34, &RzBitBtn35, &RzBitBtn36, &RzBitBtn37};
  QListWidget** lists[6] = {&hwlist_a, &hwlist_b, &hwlist_c, &hwlist_a1, &hwlist_b1, &hwlist_c1};
  const char* const listNames[6] = {"hwlist_a", "hwlist_b", "hwlist_c", "hwlist_a1", "hwlist_b1", "hwlist_c1"};
  // Each column pairs a button with the list below it. The names ending in 1 belong to the
  // currents: i = 3 makes RzBitBtn35, "读IA", over hwlist_a1 at x 380.
  for (int i = 0; i < 6; ++i) {
    *readButtons[i] = makeButton(TabSheet9, QStringLiteral("RzBitBtn%1").arg(32 + i), QString::fromUtf8(reads[i]),
                                 QRect(14 + i * 122, 12, 110, 26));
    *lists[i] = named(new QListWidget(TabSheet9), QString::fromLatin1(listNames[i]));
    (*lists[i])->setGeometry(14 + i * 122, 46, 110, 416);
  }

  RzPageControl4->setActivePageIndex(0);
  // Hides both sheets with everything on them, including what buildParameterPage adds to TabSheet1
  // later.
  RzPageControl1->hide();
}

void TFrmMain::buildParameterPage() {
  RzPanel2 = named(new QWidget(TabSheet1), QStringLiteral("RzPanel2"));
  RzPanel2->setGeometry(0, 0, 760, 40);
  const char* const tools[5] = {"基本参数", "DO工作参数", "电度清零", "读取缺省值", "保存参数"};
  // Not in ascending order: 30 stands before 29. The member table below repeats this order, and
  // the two must agree, or a member would point to a button of another name.
  const int toolNumbers[5] = {9, 10, 30, 29, 13};
  QPushButton** toolButtons[5] = {&RzBitBtn9, &RzBitBtn10, &RzBitBtn30, &RzBitBtn29, &RzBitBtn13};
  for (int i = 0; i < 5; ++i)
    *toolButtons[i] = makeButton(RzPanel2, QStringLiteral("RzBitBtn%1").arg(toolNumbers[i]),
                                 QString::fromUtf8(tools[i]), QRect(8 + i * 104, 6, 96, 28));
  // Its place at x 112 stays empty; the other buttons do not close up.
  RzBitBtn10->hide();

  RzPageControl2 = named(new ui::PageControl(TabSheet1), QStringLiteral("RzPageControl2"));
  RzPageControl2->setGeometry(0, 44, 760, 476);
  TabSheet3 = named(RzPageControl2->addPage(QStringLiteral("TabSheet3"), QStringLiteral("基本参数")),
                    QStringLiteral("TabSheet3"));
  TabSheet4 = named(RzPageControl2->addPage(QStringLiteral("TabSheet4"), QStringLiteral("工作参数")),
                    QStringLiteral("TabSheet4"));

  // Captures this for the window's font. The title is fitted again after turning bold, for the
  // width measured in makeLabel was that of the regular font.
  const auto heading = [this](QWidget* page, const QString& text) {
    makePicture(page, ui::headingPicture(QSize(760, 30), qApp->devicePixelRatio()), QRect(0, 0, 760, 30));
    QLabel* title = makeLabel(page, text, 14, 8, Qt::white);
    title->setFont(bold(font()));
    title->adjustSize();
  };
  // Takes the number of the read button first, then that of the write button, and returns both
  // through the pointers in the same order.
  const auto readWrite = [this](QWidget* page, int readNumber, int writeNumber, int y, QPushButton** read,
                                QPushButton** write) {
    *read = makeButton(page, QStringLiteral("RzBitBtn%1").arg(readNumber), QStringLiteral("读"), QRect(360, y, 60, 22));
    *write = makeButton(page, QStringLiteral("RzBitBtn%1").arg(writeNumber), QStringLiteral("写"), QRect(428, y, 60, 22));
  };

  heading(TabSheet3, QStringLiteral("参数设置——基本参数"));
  Cbox_105 = makeEntry(TabSheet3, QStringLiteral("Cbox_105"), QStringLiteral("PT1："), 50);
  Cbox_107 = makeEntry(TabSheet3, QStringLiteral("Cbox_107"), QStringLiteral("PT2："), 80);
  // One pair serves both entries, PT1 at y 50 and PT2 at 80, and so stands halfway between. A pair
  // for a single entry sits one pixel above it, being 22 high against 20.
  readWrite(TabSheet3, 21, 12, 65, &RzBitBtn21, &RzBitBtn12);
  Cbox_108 = makeEntry(TabSheet3, QStringLiteral("Cbox_108"), QStringLiteral("CT1："), 120);
  readWrite(TabSheet3, 27, 17, 119, &RzBitBtn27, &RzBitBtn17);
  // The caption is fetched here so that it can be hidden with its entry below.
  Cbox_115 = makeEntry(TabSheet3, QStringLiteral("Cbox_115"), QStringLiteral("CT2："), 160, {}, &ct2Label);
  Cbox_116 = makeEntry(TabSheet3, QStringLiteral("Cbox_116"), QStringLiteral("CT3："), 190, {}, &ct3Label);
  readWrite(TabSheet3, 22, 18, 175, &RzBitBtn22, &RzBitBtn18);
  // The element type is spelled out because the list mixes entries, labels and buttons. Hidden
  // entries and buttons stay registered under their names, so a lookup still finds them.
  for (QWidget* hidden : std::initializer_list<QWidget*>{Cbox_115, Cbox_116, ct2Label, ct3Label, RzBitBtn22, RzBitBtn18})
    hidden->hide();
  Cbox_112 = makeEntry(TabSheet3, QStringLiteral("Cbox_112"), QStringLiteral("显示间隔(秒)："), 230);
  readWrite(TabSheet3, 28, 19, 229, &RzBitBtn28, &RzBitBtn19);

  heading(TabSheet4, QStringLiteral("参数设置——工作参数"));
  Cbox_109 = makeEntry(TabSheet4, QStringLiteral("Cbox_109"), QStringLiteral("工作方式："), 50);
  readWrite(TabSheet4, 11, 20, 49, &RzBitBtn11, &RzBitBtn20);

  RzPageControl3 = named(new ui::PageControl(TabSheet4), QStringLiteral("RzPageControl3"));
  RzPageControl3->setGeometry(20, 90, 720, 300);
  TabSheet5 = named(RzPageControl3->addPage(QStringLiteral("TabSheet5"), QStringLiteral("电度脉冲")),
                    QStringLiteral("TabSheet5"));
  TabSheet6 = named(RzPageControl3->addPage(QStringLiteral("TabSheet6"), QStringLiteral("继电器")),
                    QStringLiteral("TabSheet6"));
  // The buttons are children of the white strip, not of the page, so their positions are relative
  // to it and they share its visibility. The strip itself has no name.
  const auto strip = [this](QWidget* page, int readNumber, int writeNumber, QPushButton** read, QPushButton** write) {
    auto* white = new QWidget(page);
    white->setGeometry(0, 0, 720, 34);
    setBackground(white, Qt::white);
    *read = makeButton(white, QStringLiteral("RzBitBtn%1").arg(readNumber), QStringLiteral("读"), QRect(8, 5, 75, 24));
    *write = makeButton(white, QStringLiteral("RzBitBtn%1").arg(writeNumber), QStringLiteral("写"), QRect(92, 5, 75, 24));
  };

  // Read is 24 and write 23 here, while the relay strip below has read 25 and write 26. Mind the
  // order when binding handlers by number.
  strip(TabSheet5, 24, 23, &RzBitBtn24, &RzBitBtn23);
  Cbox_10A = makeEntry(TabSheet5, QStringLiteral("Cbox_10A"), QStringLiteral("DO1脉冲口输出电度量："), 50);
  Cbox_10B = makeEntry(TabSheet5, QStringLiteral("Cbox_10B"), QStringLiteral("DO2脉冲口输出电度量："), 84);
  // The number entered is a multiple of the unit: 5 stands for 100 ms here, but for 250 ms in the
  // relay widths, whose unit is 50 ms.
  Cbox_10C = makeEntry(TabSheet5, QStringLiteral("Cbox_10C"), QStringLiteral("DO电度脉冲宽度："), 118, QStringLiteral("* 20 ms"));
  Cbox_10D = makeEntry(TabSheet5, QStringLiteral("Cbox_10D"), QStringLiteral("DO电度脉冲常数："), 152,
                       QStringLiteral("* 10 脉冲数/kWh"));

  strip(TabSheet6, 25, 26, &RzBitBtn25, &RzBitBtn26);
  Cbox_10E = makeEntry(TabSheet6, QStringLiteral("Cbox_10E"), QStringLiteral("继电器1工作方式："), 50);
  Cbox_10F = makeEntry(TabSheet6, QStringLiteral("Cbox_10F"), QStringLiteral("继电器1脉冲宽度："), 84, QStringLiteral("* 50 ms"));
  Cbox_110 = makeEntry(TabSheet6, QStringLiteral("Cbox_110"), QStringLiteral("继电器2工作方式："), 118);
  Cbox_111 = makeEntry(TabSheet6, QStringLiteral("Cbox_111"), QStringLiteral("继电器2脉冲宽度："), 152, QStringLiteral("* 50 ms"));

  RzPageControl2->setActivePageIndex(0);
  // Index 1 is the second page added, TabSheet6, so the relay page is in front at first, unlike
  // the other page controls, which start at index 0.
  RzPageControl3->setActivePageIndex(1);
  RzPageControl1->setActivePageIndex(0);
}
