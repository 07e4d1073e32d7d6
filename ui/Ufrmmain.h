// TFrmMain: the main window with its visible face, its hidden pages and their navigation.
// Its layout, its side of the lower layers, and its handlers with their bindings each live
// in a file of their own: main_window_layout.cpp, main_window_faces.cpp, Ufrmmain.cpp.
#pragma once

#include <QEvent>
#include <QHash>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/UCommTrm.h"
#include "platform/message_sink.h"
#include "protocol/answer_watch.h"
#include "protocol/main_face.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/repaint_batch.h"

class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTimer;
class TLEDFontNum;

// The event that WM_COMM_RXCHAR becomes: posted by the receive watcher, handled on the window
// thread by WMCommRxChar.
inline const QEvent::Type WmCommRxCharEvent = static_cast<QEvent::Type>(QEvent::User + commlink::WM_COMM_RXCHAR);
// Posted by the receive watcher when the device under the port has gone.
inline const QEvent::Type WmCommPortGoneEvent = static_cast<QEvent::Type>(QEvent::User + commlink::WM_COMM_RXCHAR + 1);

class TFrmMain : public QWidget,
                 public commlink::StatusPane,
                 public platform::MessageSink,
                 public protocol::MainFace {
  Q_OBJECT

 public:
  // Builds the controls and binds them, then runs FormCreate, as the window's creation does;
  // the window is not shown yet, so a box raised by FormCreate comes first.
  explicit TFrmMain(QWidget* parent = nullptr);
  // Closes the port and ends the receive watcher: nothing is left to tell of receptions.
  ~TFrmMain() override;

  // The control or component of the window with this name, compared without regard to case;
  // null when there is none.
  QObject* FindComponent(const QString& name) const;
  template <class T>
  T* component(const QString& name) const {
    return qobject_cast<T*>(FindComponent(name));
  }
  TLEDFontNum* display(const QString& name) const;

  // The link layer's view of the window (main_window_faces.cpp).
  commlink::RxNotifyTarget* rxTarget() const;
  void setCommStateText(const std::string& text) override;
  void showMessage(const std::string& text) override;
  void showLineError(const std::string& text) override;

  // The protocol layer's view of the window: thin adapters over the controls
  // (main_window_faces.cpp).
  platform::MessageSink& messages() override { return *this; }
  void setCommstatEnabled(bool enabled) override;
  void setDisplayText(const std::string& name, const std::string& text) override;
  bool setLampColor(const std::string& name, protocol::TColor color) override;
  void setListLines(const std::string& name, const std::vector<std::string>& lines) override;
  int RzPageControl4ActivePage() const override;
  int DO_IDItemIndex() const override;
  int DO_STATEItemIndex() const override;
  void processPendingEvents() override;
  // One decoded reply's displays and lamps reach the screen in one repaint (ui::RepaintBatch).
  void beginUpdate() override;
  void endUpdate() override;
  void cyclicRequestLeft(std::uint64_t sent) override;
  std::string entryText(const std::string& name) const override;
  int entryItemIndex(const std::string& name) const override;
  void setEntryText(const std::string& name, const std::string& text) override;
  void setRzPageControl3Page(int page) override;
  std::string cidText() const override;
  void noteForEngineering(const protocol::EngineeringNote& note) override;
  void requestWaitsForQuiet() override;

  // Replies: WM_COMM_RXCHAR collects the received bytes and hands them to ProcessResponse,
  // which judges them and shows them through the decoders (main_window_faces.cpp).
  void WMCommRxChar();
  void ProcessResponse();

  // Handlers (Ufrmmain.cpp): creation, navigation, port settings, about, exit.
  void FormCreate();
  void OpenCommPort();
  void RzBitBtn1Click();
  void RzBitBtn2Click();
  void RzBitBtn3Click();
  void RzBitBtn4Click();
  void RzBitBtn5Click();
  void RzBitBtn9Click();
  void RzBitBtn10Click();
  void RzBitBtn14Click();
  void RzBitBtn15Click();
  void RzBitBtn31Click();
  void Cbox_109Change();

  // Requests that the catalogue and the parameter writes do not hold: the digital-output
  // switch, the single read, the cyclic read and its timer; then the meter settings file.
  // Every button that the catalogue or the writes name is bound to its row (bindHandlers).
  void RzBitBtn8Click();
  void RzBitBtn38Click();
  void RzBitBtn16Click();  // BitBtn1 too
  void Timer1Timer();
  void RzBitBtn13Click();
  void RzBitBtn29Click();
  void RzBitBtn30Click();

  // Visible face.
  QWidget* RzBackground1 = nullptr;
  QLabel* Label35 = nullptr;
  QComboBox* cid = nullptr;
  QWidget* RzPanel8 = nullptr;
  ui::LinkLabel* Label37 = nullptr;
  ui::LinkLabel* Label38 = nullptr;
  ui::LinkLabel* Label39 = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* RzPanel7 = nullptr;
  QLabel* Label34 = nullptr;
  std::array<ui::LampShape*, 21> Shape{};  // Shape1 .. Shape21
  QLabel* Label40 = nullptr;
  QLabel* Label41 = nullptr;
  QLabel* Label42 = nullptr;
  QLabel* Label46 = nullptr;
  QLabel* Label47 = nullptr;
  QLabel* Label48 = nullptr;
  TLEDFontNum* labUA = nullptr;
  TLEDFontNum* labUB = nullptr;
  TLEDFontNum* labUC = nullptr;
  TLEDFontNum* labIA = nullptr;
  TLEDFontNum* labIB = nullptr;
  TLEDFontNum* labIC = nullptr;
  TLEDFontNum* labCOSA = nullptr;
  TLEDFontNum* labCOSB = nullptr;
  TLEDFontNum* labCOSC = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QWidget* RzStatusBar1 = nullptr;
  ui::ClockPane* RzClockStatus1 = nullptr;
  QLabel* COMMSTATE = nullptr;
  ui::GlyphPane* Commstat = nullptr;
  QTimer* Timer1 = nullptr;

  // Hidden containers: the button panel and the digital inputs and outputs.
  QWidget* RzPanel1 = nullptr;
  QPushButton* RzBitBtn1 = nullptr;
  QPushButton* RzBitBtn2 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  QPushButton* RzBitBtn4 = nullptr;
  QPushButton* RzBitBtn5 = nullptr;
  QGroupBox* RzGroupBox2 = nullptr;
  std::array<ui::LampShape*, 4> Shape_DI{};  // Shape_DI1 .. Shape_DI4
  QPushButton* RzBitBtn6 = nullptr;
  QGroupBox* RzGroupBox1 = nullptr;
  std::array<ui::LampShape*, 4> Shape_DO{};  // Shape_DO1 .. Shape_DO4
  QPushButton* RzBitBtn7 = nullptr;
  ui::RadioGroup* DO_ID = nullptr;
  ui::RadioGroup* DO_STATE = nullptr;
  QPushButton* RzBitBtn8 = nullptr;

  // Hidden pages.
  ui::PageControl* RzPageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;  // page 0, "数据采集"
  QWidget* TabSheet1 = nullptr;  // page 1, "参数设置"

  QWidget* RzPanel4 = nullptr;
  QPushButton* RzBitBtn14 = nullptr;
  QPushButton* RzBitBtn15 = nullptr;
  QPushButton* RzBitBtn31 = nullptr;
  QPushButton* RzBitBtn38 = nullptr;
  QPushButton* RzBitBtn16 = nullptr;
  ui::PageControl* RzPageControl4 = nullptr;
  QWidget* TabSheet7 = nullptr;
  QWidget* TabSheet8 = nullptr;
  QWidget* TabSheet9 = nullptr;
  std::array<TLEDFontNum*, 26> basicDisplays{};   // LED_130 .. LED_152
  std::array<TLEDFontNum*, 8> energyDisplays{};   // LED_156 .. LED_164
  QPushButton* RzBitBtn32 = nullptr;
  QPushButton* RzBitBtn33 = nullptr;
  QPushButton* RzBitBtn34 = nullptr;
  QPushButton* RzBitBtn35 = nullptr;
  QPushButton* RzBitBtn36 = nullptr;
  QPushButton* RzBitBtn37 = nullptr;
  QListWidget* hwlist_a = nullptr;
  QListWidget* hwlist_b = nullptr;
  QListWidget* hwlist_c = nullptr;
  QListWidget* hwlist_a1 = nullptr;
  QListWidget* hwlist_b1 = nullptr;
  QListWidget* hwlist_c1 = nullptr;

  QWidget* RzPanel2 = nullptr;
  QPushButton* RzBitBtn9 = nullptr;
  QPushButton* RzBitBtn10 = nullptr;
  QPushButton* RzBitBtn30 = nullptr;
  QPushButton* RzBitBtn29 = nullptr;
  QPushButton* RzBitBtn13 = nullptr;
  ui::PageControl* RzPageControl2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  ui::EntryBox* Cbox_105 = nullptr;
  ui::EntryBox* Cbox_107 = nullptr;
  ui::EntryBox* Cbox_108 = nullptr;
  ui::EntryBox* Cbox_115 = nullptr;
  ui::EntryBox* Cbox_116 = nullptr;
  ui::EntryBox* Cbox_112 = nullptr;
  QLabel* ct2Label = nullptr;
  QLabel* ct3Label = nullptr;
  QPushButton* RzBitBtn21 = nullptr;
  QPushButton* RzBitBtn12 = nullptr;
  QPushButton* RzBitBtn27 = nullptr;
  QPushButton* RzBitBtn17 = nullptr;
  QPushButton* RzBitBtn22 = nullptr;
  QPushButton* RzBitBtn18 = nullptr;
  QPushButton* RzBitBtn28 = nullptr;
  QPushButton* RzBitBtn19 = nullptr;
  ui::EntryBox* Cbox_109 = nullptr;
  QPushButton* RzBitBtn11 = nullptr;
  QPushButton* RzBitBtn20 = nullptr;
  ui::PageControl* RzPageControl3 = nullptr;
  QWidget* TabSheet5 = nullptr;
  QWidget* TabSheet6 = nullptr;
  ui::EntryBox* Cbox_10A = nullptr;
  ui::EntryBox* Cbox_10B = nullptr;
  ui::EntryBox* Cbox_10C = nullptr;
  ui::EntryBox* Cbox_10D = nullptr;
  QPushButton* RzBitBtn24 = nullptr;
  QPushButton* RzBitBtn23 = nullptr;
  ui::EntryBox* Cbox_10E = nullptr;
  ui::EntryBox* Cbox_10F = nullptr;
  ui::EntryBox* Cbox_110 = nullptr;
  ui::EntryBox* Cbox_111 = nullptr;
  QPushButton* RzBitBtn25 = nullptr;
  QPushButton* RzBitBtn26 = nullptr;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Layout (main_window_layout.cpp).
  void buildLayout();
  template <class T>
  T* named(T* object, const QString& name);
  void buildFace();
  void buildLinks();
  void buildStatusBar();
  void arrangeStatusPanes();
  void buildButtonPanel();
  void makeLampRow(QWidget* group, const QString& prefix, std::array<ui::LampShape*, 4>& lamps);
  void buildInputGroup();
  void buildOutputGroup();
  void buildDataPage();
  void buildParameterPage();
  TLEDFontNum* makeDisplay(QWidget* parent, const QString& name, int x, int y);
  ui::LinkLabel* makeLink(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
                          const QColor& color);
  // A parameter entry with the list items and initial text of its definition.
  ui::EntryBox* makeEntry(QWidget* page, const QString& name, const QString& caption, int y,
                          const QString& unit = {}, QLabel** captionLabel = nullptr);
  QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry);

  // The lower layers (main_window_faces.cpp): the watcher's notifications and the message
  // boxes reach this window from attachToLowerLayers until detachFromLowerLayers, which
  // also closes the port.
  void attachToLowerLayers();
  void detachFromLowerLayers();
  // The parameter entry of this name; a name the window does not have is a fault of the caller.
  ui::EntryBox* entry(const std::string& name) const;

  // Bindings (Ufrmmain.cpp).
  void bindHandlers();
  // Connects the click of the button or link of this name; a name the window lacks is a
  // fault of the tables, raised at creation.
  void bindClick(const char* control, std::function<void()> handler);
  // Timer1's tick as it reaches the window; see bindHandlers.
  void timer1Fired();
  // At the end of each drain, and once the line may be quiet: a button's request that waited
  // leaves, or else the tick held back during the reply, Timer1's interval starting afresh
  // from it; while the line still receives, nothing, and another look is due.
  void sendHeldTick();

  // What the field sees of the link (main_window_status.cpp): the port state in COMMSTATE,
  // with the note of an interval shorter than one exchange while the cycle runs on one and the
  // answers the cyclic read missed, elided in the middle so that Commstat stays in view, the
  // full text then in its hint; the nine displays in grey while their values are stale.
  void showLinkStatus();
  // The pane takes the full text, elided to its room, with the full text as its hint.
  void showPaneText(const QString& full);
  std::string commStateText_;
  // The port state's full text as the pane last took it, with the bar's width then: the pane
  // is set again only when either changes.
  QString paneFullText_;
  int paneBarWidth_ = -1;
  protocol::AnswerWatch answers_;
  // The device under the port has gone: the port is closed, the pane says so, and the port is
  // tried once a second until it opens again (main_window_status.cpp). Cyclic reading keeps
  // its state meanwhile and sends nothing.
  void portGone();
  void retryLostPort();
  QTimer* reopenTimer_ = nullptr;

  QHash<QString, QObject*> components_;
  // The batches that beginUpdate opened and endUpdate has not closed yet.
  std::vector<std::unique_ptr<ui::RepaintBatch>> updates_;
};
