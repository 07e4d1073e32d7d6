// The control kinds the windows are built from (links, lamps, page controls, entries, radio
// groups, status panes) and the choice of the windows' fonts.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QTimer;
class TLEDFontNum;

namespace ui {

// "新宋体" (or its Latin name) at the given pixel height where the machine has it, otherwise
// a Simplified Chinese font of the distribution at the same height, so that no text comes
// out as empty boxes.
QFont windowFont(int pixelHeight = 12);
// "宋体" in the same way, for the column heads of the displays.
QFont songtiFont(int pixelHeight);
// The family the first available of the candidates names, else the CJK fallback.
QString chineseFamily(const QStringList& candidates);

// A display sized to its text at once, as its own auto-size would at the first painting;
// the window is not on screen yet when its displays get their texts.
void fitToText(TLEDFontNum* display);

// A label that acts as a link: underlined, hand cursor, reports clicks.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  LinkLabel(const QString& text, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The link's box is as tall as its font's em (12 for 12 pixels); a font with a taller line
  // than that would lose its underline to the clip, so text and line are placed by hand.
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
};

// A circle lamp (a shape with a brush colour), 0x00BBGGRR like the displays.
class LampShape : public QWidget {
  Q_OBJECT
 public:
  LampShape(std::uint32_t brushColor, QWidget* parent);
  std::uint32_t brushColor() const { return brushColor_; }
  void setBrushColor(std::uint32_t color);
  // A lamp whose state no answer has renewed is drawn in the stale grey; it keeps its brush
  // colour, which shows again once it is fresh.
  bool stale() const { return stale_; }
  void setStale(bool value);
  // The colour the lamp is drawn in now.
  std::uint32_t shownColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint32_t brushColor_;
  bool stale_ = false;
};

// The grey of values (digits and lamps) that no answer has renewed.
inline constexpr std::uint32_t kStaleGrey = 0x00909090;

// A page control with hidden tabs. Shown page n shows that page when n is one of its pages
// and none at all otherwise; asked, it answers -1 when none is shown.
class PageControl : public QWidget {
  Q_OBJECT
 public:
  explicit PageControl(QWidget* parent);
  // A page filling the control; the caption is what its hidden tab would read.
  QWidget* addPage(const QString& objectName, const QString& caption);
  int pageCount() const { return static_cast<int>(pages_.size()); }
  QWidget* page(int index) const;
  void setActivePageIndex(int index);
  int activePageIndex() const { return active_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<QWidget*> pages_;
  int active_ = -1;
};

// An editable drop-down list: typed text is never added as an item, and the chosen item
// follows the text (the item with exactly that text, or none), whether the operator types
// it or code sets it.
class EntryBox : public QComboBox {
  Q_OBJECT
 public:
  explicit EntryBox(QWidget* parent);
  // Replaces the items and leaves none chosen (a combo box would choose item 0).
  void fill(const QStringList& items);
  void setEntryText(const QString& text);
  QString entryText() const { return currentText(); }

 signals:
  // A change by the operator: an item picked from the list or a keystroke in the text.
  // Nothing that code does to the box raises it.
  void operatorChanged();

 private:
  void followText(const QString& text);
};

// A radio group: a captioned box of radio buttons with one item index.
class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int itemIndex() const;
  void setItemIndex(int index);

 private:
  QButtonGroup* buttons_;
};

// A status bar pane that shows one glyph of ImageList1: one while enabled, another while
// disabled. Painted by hand: a disabled label would grey its picture out.
//
// A change reaches the screen one frame (kSettleMs) after it, with the glyph of that moment,
// and only when that differs from the one on screen: Commstat turns to "waiting" at each
// request and back at its reply, and a reply quicker than a frame would only flash it. Painted
// at once, the glyph would also be put to the X server twice a cycle, and the reply's displays,
// painted with it, would wait for the server to confirm its previous image first (MIT-SHM).
class GlyphPane : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSettleMs = 15;

  GlyphPane(int enabledGlyph, int disabledGlyph, QWidget* parent);
  // The glyph of the pane's state, which the screen shows within kSettleMs.
  int shownGlyph() const { return isEnabled() ? enabledGlyph_ : disabledGlyph_; }
  // The glyph it painted last (-1 before its first paint).
  int paintedGlyph() const { return paintedGlyph_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int enabledGlyph_;
  int disabledGlyph_;
  int paintedGlyph_ = -1;
  QTimer* settle_;
};

// A status bar pane with the current time, centred, refreshed every second, just after the
// second turns.
class ClockPane : public QLabel {
  Q_OBJECT
 public:
  explicit ClockPane(QWidget* parent);
  static QString format() { return QStringLiteral("yyyy-MM-dd hh:mm:ss"); }
  static constexpr int kPastTheSecondMs = 5;

 private:
  void refresh();
  QTimer* timer_;
};

// A button as the hidden pages and the dialogs use it: no default-button behaviour, so that
// Enter never presses it on a window's behalf.
class Button : public QPushButton {
  Q_OBJECT
 public:
  Button(const QString& caption, QWidget* parent);
};

}  // namespace ui
