// The control kinds the windows are built from, and the choice of the windows' fonts.
#include "ui/controls.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QDateTime>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/glyphs.h"
#include "ui/myLEDFont.h"

namespace ui {

// Picks installed Chinese fonts for the windows and implements the small widgets they are built
// from. chineseFamily tries the candidates in order, then a fixed CJK list, then the first
// Simplified Chinese family the system names; it gives an empty string when all fail, and the font
// functions then keep Qt's default family and set just the pixel size. EntryBox, RadioGroup and
// PageControl use -1 for nothing chosen, while GlyphPane and ClockPane time their next change with
// a single-shot timer.
QString chineseFamily(const QStringList& candidates) {
  const QStringList families = QFontDatabase::families();
  for (const QString& candidate : candidates)
    for (const QString& family : families)
      if (family.compare(candidate, Qt::CaseInsensitive) == 0) return family;
  for (const QString& fallback : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                  QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")})
    for (const QString& family : families)
      if (family.compare(fallback, Qt::CaseInsensitive) == 0) return family;
  const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  return chinese.isEmpty() ? QString() : chinese.first();
}

namespace {

QFont chineseFont(const QStringList& candidates, int pixelHeight) {
  QFont font;
  const QString family = chineseFamily(candidates);
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace

QFont windowFont(int pixelHeight) {
  // Looked up once, at the first call, and kept for the program's life. That call needs the
  // application object to exist, since the font database depends on it.
  static const QString family = chineseFamily({QStringLiteral("新宋体"), QStringLiteral("NSimSun")});
  QFont font;
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(pixelHeight);
  return font;
}

QFont songtiFont(int pixelHeight) {
  return chineseFont({QStringLiteral("宋体"), QStringLiteral("SimSun")}, pixelHeight);
}

// The width counts the cells AttachMarkers returns, not the characters of the text. An OffSetY of
// 2 and a WordHeight of 20 give a height of 24.
void fitToText(TLEDFontNum* display) {
  const auto cells = static_cast<int>(led::AttachMarkers(display->Text()).chars.size());
  display->resize(led::AutoSizeWidth(cells, display->WordWidth(), display->Space(), display->OffSetX()),
                  2 * display->OffSetY() + display->WordHeight());
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A click is a left press and a left release both inside the label; dragging off it calls the
  // click off.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

// With a height of 12 the baseline is at 10 and the line at 11, the last row. The underline set in
// the constructor is switched off here so that it is not drawn twice.
void LinkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont plain = font();
  plain.setUnderline(false);
  painter.setFont(plain);
  painter.setPen(palette().color(QPalette::WindowText));
  const int baseline = height() - 2;
  painter.drawText(QPoint(0, baseline), text());
  const int width = QFontMetrics(plain).horizontalAdvance(text());
  painter.drawLine(0, height() - 1, width - 1, height() - 1);
}

LampShape::LampShape(std::uint32_t brushColor, QWidget* parent) : QWidget(parent), brushColor_(brushColor) {}

void LampShape::setBrushColor(std::uint32_t color) {
  if (color == brushColor_) return;
  brushColor_ = color;
  update();
}

void LampShape::setStale(bool value) {
  if (value == stale_) return;
  stale_ = value;
  update();
}

std::uint32_t LampShape::shownColor() const { return stale_ ? kStaleGrey : brushColor_; }

void LampShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(toQColor(shownColor()));
  const int side = qMin(width(), height());
  // The 1 pixel pen is centred on the outline, hence the half pixel inset: in a box of 20 by 12
  // the circle runs from 4.5 to 15.5 across, and the pen covers 4 to 16.
  painter.drawEllipse(QRectF((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1));
}

PageControl::PageControl(QWidget* parent) : QWidget(parent) {}

QWidget* PageControl::addPage(const QString& objectName, const QString& caption) {
  auto* page = new QWidget(this);
  page->setObjectName(objectName);
  page->setWindowTitle(caption);
  page->setGeometry(rect());
  page->hide();
  pages_.append(page);
  return page;
}

QWidget* PageControl::page(int index) const {
  return index >= 0 && index < pages_.size() ? pages_.at(index) : nullptr;
}

// page() checks the index, so with three pages an index of 5 makes active_ -1 and hides them all.
void PageControl::setActivePageIndex(int index) {
  active_ = page(index) ? index : -1;
  for (int i = 0; i < pages_.size(); ++i) pages_.at(i)->setVisible(i == active_);
}

void PageControl::resizeEvent(QResizeEvent*) {
  for (QWidget* page : pages_) page->setGeometry(rect());
}

EntryBox::EntryBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // The text is what the operator typed, not a completion of it.
  setCompleter(nullptr);
  setCurrentIndex(-1);
  // textEdited comes from typing and not from setText, so followText can rewrite the text without
  // coming back here. The item is matched first, so a receiver of operatorChanged sees index and
  // text agree.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    followText(text);
    emit operatorChanged();
  });
  connect(this, &QComboBox::activated, this, [this] { emit operatorChanged(); });
}

void EntryBox::fill(const QStringList& items) {
  const QString text = currentText();
  clear();
  addItems(items);
  setCurrentIndex(-1);
  setEditText(text);
}

void EntryBox::setEntryText(const QString& text) {
  followText(text);
  // followText returns early when the index stays the same, as from one unlisted text to another,
  // so the text may still have to be set.
  if (currentText() != text) setEditText(text);
}

// With items 9600 and 19200, typing 960 gives -1 and 9600 gives index 0. Setting the index moves
// the cursor, so its position is put back; otherwise typing in the middle of the text would jump
// to the end.
void EntryBox::followText(const QString& text) {
  const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index == currentIndex()) return;
  QLineEdit* edit = lineEdit();
  const int cursor = edit->cursorPosition();
  setCurrentIndex(index);
  // Choosing no item clears the text; the operator's text stays as typed.
  if (edit->text() != text) edit->setText(text);
  edit->setCursorPosition(cursor);
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 4);
  column->setSpacing(2);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items.at(i), this);
    // The button's id is its item index, so checkedId answers itemIndex directly, with -1 when
    // none is checked.
    buttons_->addButton(item, i);
    column->addWidget(item);
  }
  column->addStretch();
}

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
  if (QAbstractButton* item = buttons_->button(index)) {
    item->setChecked(true);
    return;
  }
  if (QAbstractButton* checked = buttons_->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that moment.
    buttons_->setExclusive(false);
    checked->setChecked(false);
    buttons_->setExclusive(true);
  }
}

GlyphPane::GlyphPane(int enabledGlyph, int disabledGlyph, QWidget* parent)
    : QWidget(parent), enabledGlyph_(enabledGlyph), disabledGlyph_(disabledGlyph), settle_(new QTimer(this)) {
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, [this] {
    if (shownGlyph() != paintedGlyph_) update();
  });
}

void GlyphPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Recorded at each paint, whatever caused it, so the timer compares with what was really drawn
  // last.
  paintedGlyph_ = shownGlyph();
  const QPixmap glyph = imageList1Glyph(paintedGlyph_, devicePixelRatioF());
  const QSize size = glyph.deviceIndependentSize().toSize();
  painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, glyph);
}

void GlyphPane::changeEvent(QEvent* event) {
  if (event->type() != QEvent::EnabledChange) {
    QWidget::changeEvent(event);
    return;
  }
  // What QWidget does on this change but its immediate repaint.
#if QT_CONFIG(accessibility)
  QAccessible::State state;
  state.disabled = true;
  QAccessibleStateChangeEvent changed(this, state);
  QAccessible::updateAccessibility(&changed);
#endif
  // A timer already running is not restarted, or changes in quick succession would keep putting
  // the paint off.
  if (!settle_->isActive()) settle_->start();
}

ClockPane::ClockPane(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  setAlignment(Qt::AlignCenter);
  // A precise timer, set afresh each time to just after the next second begins: the seconds
  // shown turn when the clock's do, and a coarse one-second timer would be lined up by Qt with
  // the window's one-second polling, so that the clock's repaint fell between each request
  // and its reply.
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &ClockPane::refresh);
  refresh();
}

void ClockPane::refresh() {
  const QDateTime now = QDateTime::currentDateTime();
  setText(now.toString(format()));
  // At 250 ms into a second this waits 1000 - 250 + 5 = 755 ms. The wait is worked out from the
  // clock each time, so late firings do not add up.
  timer_->start(1000 - now.time().msec() + kPastTheSecondMs);
}

Button::Button(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
  // one.
  setAutoDefault(false);
  setDefault(false);
}

}  // namespace ui
