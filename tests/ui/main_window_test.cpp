// The main window: its face, the hidden pages, start with and without a port, navigation, exit.
#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include "tests/ui/ui_test_support.h"
#include "ui/UFrmAbout.h"
#include "ui/Ufrmmain.h"
#include "ui/uFrmSet.h"
#include "ui/myLEDFont.h"

namespace {

using uitest::WindowTest;

// Checks TFrmMain as a whole by building the real window and reading its controls back. Each test
// stores a port first and constructs the window second, because the start opens the stored port: a
// missing one leaves a message in recorder, while a PtyPair supplies a device that really opens.
// Controls are reached through the window's public members or by name through component, display
// and FindComponent. The parameterised suites run one check over tables of rows on the same
// fixture. The last two tests also follow the window's end, where the receive notifications and
// the watcher thread have to stop with it.
class MainWindowTest : public WindowTest {
 protected:
  // Returns a unique_ptr so that a test can destroy the window with reset() and still check what
  // is left behind. Call storePort first, since the constructor already acts on the stored port.
  std::unique_ptr<TFrmMain> makeWindow() { return std::make_unique<TFrmMain>(); }
};

TEST_F(MainWindowTest, AddressListHoldsOneTo254WithTheFirstChosenAndNoTyping) {
  storePort(missingPort());
  auto window = makeWindow();
  QComboBox* cid = window->cid;
  // Item index and address differ by one, and the texts are padded to three digits: index 9 holds
  // address 10 as "010", index 253 holds "254".
  ASSERT_EQ(cid->count(), 254);
  EXPECT_EQ(cid->itemText(0), "001");
  EXPECT_EQ(cid->itemText(9), "010");
  EXPECT_EQ(cid->itemText(253), "254");
  EXPECT_EQ(cid->currentIndex(), 0);
  EXPECT_EQ(cid->currentText(), "001");
  EXPECT_FALSE(cid->isEditable());
}

TEST_F(MainWindowTest, StartWithoutPortShowsTheFailureBeforeTheWindowAndTheClosedState) {
  storePort(missingPort());
  auto window = makeWindow();
  // The ASSERT ends the test when no box was shown, because the lines below index boxes[0].
  ASSERT_EQ(recorder.boxes.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. Whatever follows
  // the "；" is left open.
  EXPECT_EQ(recorder.boxes[0].text.rfind("串口打开失败！\n设备不存在：" + missingPort() + "；", 0), 0u)
      << recorder.boxes[0].text;
  EXPECT_EQ(recorder.boxes[0].title, "提示");
  EXPECT_EQ(recorder.boxes[0].owner, window.get());
  // The failure is reported from inside the constructor, so the box has to come up while no main
  // window is visible, yet already name this window as its owner.
  EXPECT_FALSE(recorder.boxes[0].anyMainWindowVisible);
  EXPECT_EQ(window->COMMSTATE->text(), " 通讯口尚未打开！ ");
  EXPECT_EQ(window->windowTitle(), "TOLVEK21路控制器通讯测试软件");
}

TEST_F(MainWindowTest, StartOnAPtyShowsTheOpenPort) {
  // Declared before the window and so destroyed after it: the device outlives the port that the
  // window holds open.
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  auto window = makeWindow();
  EXPECT_TRUE(recorder.boxes.empty());
  // Only the path was stored explicitly, so the 9600 and NOPARITY in the pane come from the
  // defaults of storePort. The trailing space belongs to the text.
  EXPECT_EQ(window->COMMSTATE->text().toStdString(), "串口打开," + pty.slavePath() + ",9600,NOPARITY ");
  EXPECT_NE(commlink::CommHandle, nullptr);
  // The pane is sized to its text.
  EXPECT_GE(window->COMMSTATE->width(), window->COMMSTATE->fontMetrics().horizontalAdvance(window->COMMSTATE->text()));
}

TEST_F(MainWindowTest, FaceHasItsSizeFlagsAndInitialStates) {
  storePort(missingPort());
  auto window = makeWindow();
  // The height is the sum of two rows of the layout table: 388 for RzBackground1 plus 19 for
  // RzStatusBar1 gives 407.
  EXPECT_EQ(window->size(), QSize(625, 407));
  // Equal minimum and maximum sizes are what keep the operator from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->Timer1->isActive());
  EXPECT_TRUE(window->Commstat->isEnabled());
  // Glyph 0 belongs to the enabled state; FaceAdaptersReachTheControlsByName sees glyph 2 once
  // Commstat is disabled.
  EXPECT_EQ(window->Commstat->shownGlyph(), 0);
  EXPECT_EQ(window->COMMSTATE->toolTip(), "通讯口状态");
  // The lamps are asked for as shape1 here and as Shape1 in the layout rows, so both spellings
  // have to find them.
  for (int n = 1; n <= 21; ++n) {
    auto* lamp = window->component<ui::LampShape>(QStringLiteral("shape%1").arg(n));
    // Without the ASSERT a name that is not found would lead to a null dereference on the next
    // line.
    ASSERT_NE(lamp, nullptr) << n;
    EXPECT_EQ(lamp->brushColor(), clLime) << n;
  }
  for (const char* name : {"labUA", "labUB", "labUC", "labIA", "labIB", "labIC", "labCOSA", "labCOSB", "labCOSC"}) {
    TLEDFontNum* led = window->display(name);
    ASSERT_NE(led, nullptr) << name;
    EXPECT_EQ(led->Text(), "000.0") << name;
    EXPECT_EQ(led->Thick(), 3) << name;
    EXPECT_EQ(led->Space(), 3) << name;
    EXPECT_FALSE(led->DrawDarkColor()) << name;
  }
  for (ui::LinkLabel* link : {window->Label37, window->Label38, window->Label39}) {
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_EQ(window->Label39->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(window->BitBtn1->text(), "读取");
}

// One expected position. A row whose width and height are 0 checks the top left corner alone, as
// ControlSitsWhereTheLayoutPutsIt explains by its branch on isEmpty.
struct Placement {
  const char* name;
  QRect geometry;  // in the parent the layout table names
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// output instead of the raw bytes of the struct.
void PrintTo(const Placement& row, std::ostream* os) { *os << row.name; }

class FacePlacement : public MainWindowTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(FacePlacement, ControlSitsWhereTheLayoutPutsIt) {
  storePort(missingPort());
  auto window = makeWindow();
  // The cast gives null both for an unknown name and for a component that is not a widget, and the
  // ASSERT below stops on either.
  auto* control = qobject_cast<QWidget*>(window->FindComponent(GetParam().name));
  ASSERT_NE(control, nullptr);
  const QRect expected = GetParam().geometry;
  // QSize::isEmpty is true when either side is 0 or less. Label35 with {219, 16, 0, 0} therefore
  // compares only the point (219, 16), while cid compares all four numbers.
  if (expected.size().isEmpty())
    EXPECT_EQ(control->pos(), expected.topLeft());
  else
    EXPECT_EQ(control->geometry(), expected);
}

// The rows take the ends of each lamp line: Shape1 at x 192 and Shape7 at 408 leave six steps of
// 36 between them. The displays stand 104 apart across (176, 280, 384) and 48 apart down (106,
// 154, 202). Row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layout, FacePlacement,
    ::testing::Values(Placement{"RzBackground1", {0, 0, 625, 388}}, Placement{"Label35", {219, 16, 0, 0}},
                      Placement{"cid", {275, 12, 81, 20}}, Placement{"RzPanel8", {326, 6, 273, 25}},
                      Placement{"Label37", {83, 8, 52, 12}}, Placement{"Label38", {141, 8, 52, 12}},
                      Placement{"Label39", {216, 8, 52, 12}}, Placement{"Panel1", {27, 36, 683, 347}},
                      Placement{"RzPanel7", {0, 32, 609, 262}}, Placement{"Label34", {72, 24, 0, 0}},
                      Placement{"Shape1", {192, 0, 17, 17}}, Placement{"Shape7", {408, 0, 17, 17}},
                      Placement{"Shape8", {192, 21, 17, 17}}, Placement{"Shape14", {408, 21, 17, 17}},
                      Placement{"Shape15", {192, 43, 17, 17}}, Placement{"Shape21", {408, 43, 17, 17}},
                      Placement{"Label40", {202, 77, 0, 0}}, Placement{"Label41", {306, 79, 0, 0}},
                      Placement{"Label42", {418, 82, 0, 0}}, Placement{"Label46", {84, 123, 0, 0}},
                      Placement{"Label47", {84, 166, 0, 0}}, Placement{"Label48", {85, 216, 0, 0}},
                      Placement{"labUA", {176, 106, 85, 37}}, Placement{"labUC", {384, 106, 85, 37}},
                      Placement{"labIB", {280, 154, 85, 37}}, Placement{"labCOSC", {384, 202, 85, 37}},
                      Placement{"BitBtn1", {512, 64, 81, 65}}, Placement{"RzStatusBar1", {0, 388, 625, 19}}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, HiddenContainersAreCreatedHiddenWithTheirControls) {
  storePort(missingPort());
  auto window = makeWindow();
  // Showing a parent also shows its children, except those that were explicitly hidden. Only after
  // this call do the isHidden checks prove that the window hid the containers itself.
  window->show();
  // The casts give the braced list a single element type; without them the loop could not deduce
  // one from the different control classes.
  for (QWidget* container : {window->RzPanel1, static_cast<QWidget*>(window->RzGroupBox1),
                             static_cast<QWidget*>(window->RzGroupBox2), static_cast<QWidget*>(window->RzPageControl1)})
    EXPECT_TRUE(container->isHidden()) << container->objectName().toStdString();
  EXPECT_EQ(window->RzGroupBox2->title(), " 状态量输入  ");
  EXPECT_EQ(window->RzGroupBox1->title(), " 状态量输出 ");
  EXPECT_EQ(window->DO_ID->title(), " DO选择 ");
  EXPECT_EQ(window->DO_STATE->title(), " DO状态 ");
  EXPECT_EQ(window->DO_ID->itemIndex(), 0);
  EXPECT_EQ(window->DO_STATE->itemIndex(), 0);
  EXPECT_EQ(window->RzBitBtn4->text(), "退 出");
  EXPECT_EQ(window->RzBitBtn16->text(), "循环读");
  EXPECT_TRUE(window->RzBitBtn10->isHidden());
  // isHidden reports the control's own state. isVisible would also be false merely because a
  // parent is hidden, and so would prove nothing here.
  for (QWidget* hidden : {static_cast<QWidget*>(window->Cbox_115), static_cast<QWidget*>(window->Cbox_116),
                          static_cast<QWidget*>(window->ct2Label), static_cast<QWidget*>(window->ct3Label),
                          static_cast<QWidget*>(window->RzBitBtn22), static_cast<QWidget*>(window->RzBitBtn18)})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  EXPECT_EQ(window->RzPageControl1->activePageIndex(), 0);
  EXPECT_EQ(window->RzPageControl4->activePageIndex(), 0);
  EXPECT_EQ(window->RzPageControl2->activePageIndex(), 0);
  // This page control starts on its second page, which agrees with the initial text of Cbox_109,
  // "继电器方式", the mode that selects page 1.
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), 1);
  for (int n = 1; n <= 38; ++n)
    EXPECT_NE(window->component<QAbstractButton>(QStringLiteral("RzBitBtn%1").arg(n)), nullptr) << n;
  for (const char* name : {"hwlist_a", "hwlist_b", "hwlist_c", "hwlist_a1", "hwlist_b1", "hwlist_c1"})
    EXPECT_NE(window->component<QListWidget>(name), nullptr) << name;
  for (const char* name : {"Shape_DI1", "Shape_DI4", "Shape_DO1", "Shape_DO4"})
    EXPECT_NE(window->component<ui::LampShape>(name), nullptr) << name;
}

TEST_F(MainWindowTest, PageDisplaysTakeTheirSettingsInOrderAndFitTheirTexts) {
  storePort(missingPort());
  auto window = makeWindow();
  for (TLEDFontNum* led : window->basicDisplays) {
    ASSERT_NE(led, nullptr);
    // The text decides the size: five digits and a point take 66 pixels, the ten digits and point
    // of the energy displays take 133, both at a height of 17.
    EXPECT_EQ(led->Text(), "00000.") << led->objectName().toStdString();
    EXPECT_EQ(led->size(), QSize(66, 17)) << led->objectName().toStdString();
    EXPECT_EQ(led->Thick(), 1);
  }
  for (TLEDFontNum* led : window->energyDisplays) {
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->Text(), "0000000000.") << led->objectName().toStdString();
    EXPECT_EQ(led->size(), QSize(133, 17)) << led->objectName().toStdString();
  }
  EXPECT_EQ(window->display("LED_130"), window->basicDisplays.front());
  EXPECT_EQ(window->display("LED_152"), window->basicDisplays.back());
  // The position in the array cannot be worked out from the name. Read as hexadecimal, 13A lies
  // ten after 130, yet LED_13A stands at index 8, so code that fills basicDisplays by index
  // depends on this order.
  EXPECT_EQ(window->display("LED_13A"), window->basicDisplays[8]);
  EXPECT_EQ(window->display("LED_164"), window->energyDisplays.back());
}

// One entry box with its starting text and the ends of its list. firstItem and lastItem count only
// when items is greater than 0.
struct EntryRow {
  const char* name;
  const char* text;
  int items;
  const char* firstItem;
  const char* lastItem;
};
void PrintTo(const EntryRow& row, std::ostream* os) { *os << row.name; }

class ParameterEntry : public MainWindowTest, public ::testing::WithParamInterface<EntryRow> {};

TEST_P(ParameterEntry, ShowsItsInitialTextWithItsItemsAndNoneChosen) {
  storePort(missingPort());
  auto window = makeWindow();
  auto* entry = window->component<ui::EntryBox>(GetParam().name);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->currentText(), QString::fromUtf8(GetParam().text));
  // No item is chosen even where the text equals one: Cbox_107 shows "220", which is its item 1,
  // and still starts at -1.
  EXPECT_EQ(entry->currentIndex(), -1);
  EXPECT_EQ(window->entryItemIndex(GetParam().name), -1);
  EXPECT_TRUE(entry->isEditable());
  EXPECT_EQ(entry->insertPolicy(), QComboBox::NoInsert);
  // An ASSERT, because the item texts are read by index right after it.
  ASSERT_EQ(entry->count(), GetParam().items);
  if (GetParam().items > 0) {
    EXPECT_EQ(entry->itemText(0), QString::fromUtf8(GetParam().firstItem));
    EXPECT_EQ(entry->itemText(entry->count() - 1), QString::fromUtf8(GetParam().lastItem));
  }
}

// Cbox_105 is the row without items and so skips the comparison of the list ends. Cbox_107 and
// Cbox_10A start with the text of one of their own items and still expect -1.
INSTANTIATE_TEST_SUITE_P(
    Initial, ParameterEntry,
    ::testing::Values(EntryRow{"Cbox_105", "220", 0, "", ""}, EntryRow{"Cbox_107", "220", 3, "100", "380"},
                      EntryRow{"Cbox_108", "5", 1, "5", "5"}, EntryRow{"Cbox_115", "5", 1, "5", "5"},
                      EntryRow{"Cbox_116", "5", 1, "5", "5"}, EntryRow{"Cbox_112", "5", 11, "手动", "10"},
                      EntryRow{"Cbox_109", "继电器方式", 2, "电度脉冲方式", "继电器方式"},
                      EntryRow{"Cbox_10A", "Ep_imp", 9, "Ep_imp", "无输出"},
                      EntryRow{"Cbox_10B", "Ep_imp", 9, "Ep_imp", "无输出"}, EntryRow{"Cbox_10C", "2", 11, "1", "11"},
                      EntryRow{"Cbox_10D", "10", 19, "1", "100"}, EntryRow{"Cbox_10E", "电平", 2, "电平", "脉冲"},
                      EntryRow{"Cbox_10F", "5", 18, "1", "90"}, EntryRow{"Cbox_110", "电平", 2, "电平", "脉冲"},
                      EntryRow{"Cbox_111", "5", 18, "1", "90"}),
    [](const ::testing::TestParamInfo<EntryRow>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, TypedTextIsNeverAddedAndTheChosenItemFollowsTheText) {
  storePort(missingPort());
  auto window = makeWindow();
  ui::EntryBox* entry = window->Cbox_107;
  // The key lands at the end of "220" and makes "2200", which matches no item.
  QTest::keyClicks(entry->lineEdit(), QStringLiteral("0"));
  EXPECT_EQ(entry->currentText(), "2200");
  EXPECT_EQ(entry->currentIndex(), -1);
  // Back at "220" the box now reports item 1, although it reported -1 for the same text at the
  // start: an edit triggers the match, the initial text does not.
  QTest::keyClick(entry->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(entry->currentIndex(), 1);
  entry->lineEdit()->selectAll();
  QTest::keyClicks(entry->lineEdit(), QStringLiteral("999"));
  // Return is the key on which an editable combo box would normally insert the text into its list.
  // The count has to stay at 3.
  QTest::keyClick(entry->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(entry->count(), 3);
  EXPECT_EQ(entry->currentText(), "999");
  EXPECT_EQ(entry->currentIndex(), -1);
  window->setEntryText("Cbox_109", "电度脉冲方式");
  EXPECT_EQ(window->entryItemIndex("Cbox_109"), 0);
  // A text set from code is matched like a typed one. Without a match the index becomes -1, but
  // the text itself is kept.
  window->setEntryText("Cbox_109", "其他");
  EXPECT_EQ(window->entryItemIndex("Cbox_109"), -1);
  EXPECT_EQ(window->entryText("Cbox_109"), "其他");
}

// One handler and the state it must lead to. before moves away from the target first, since a
// handler that should show page 0 would otherwise pass without doing anything, page 0 being where
// these controls start.
struct NavigationRow {
  const char* name;
  void (TFrmMain::*before)();
  void (TFrmMain::*handler)();
  const char* pageControl;
  int page;
  bool toolsVisible;  // RzBitBtn16 and RzBitBtn38
};
void PrintTo(const NavigationRow& row, std::ostream* os) { *os << row.name; }

class Navigation : public MainWindowTest, public ::testing::WithParamInterface<NavigationRow> {};

TEST_P(Navigation, HandlerShowsItsPage) {
  storePort(missingPort());
  auto window = makeWindow();
  const NavigationRow& row = GetParam();
  // The handlers are called directly through member pointers;
  // HiddenPanelButtonsAreBoundToTheirHandlers covers the link from button to handler. The inner
  // parentheses are required because a call binds tighter than ->*.
  if (row.before) (window.get()->*row.before)();
  (window.get()->*row.handler)();
  EXPECT_EQ(window->component<ui::PageControl>(row.pageControl)->activePageIndex(), row.page);
  // The window is not shown in this test, so isVisible would be false throughout; the button's own
  // hidden flag is asked instead.
  EXPECT_EQ(!window->RzBitBtn16->isHidden(), row.toolsVisible);
  EXPECT_EQ(!window->RzBitBtn38->isHidden(), row.toolsVisible);
}

// Energy shows why before matters for the tools too: RzBitBtn31Click goes to page 2 and hides both
// buttons, then RzBitBtn15Click must go to page 1 and bring them back.
INSTANTIATE_TEST_SUITE_P(
    Handlers, Navigation,
    ::testing::Values(
        NavigationRow{"ParametersButton", nullptr, &TFrmMain::RzBitBtn1Click, "RzPageControl1", 1, true},
        NavigationRow{"DataButton", &TFrmMain::RzBitBtn1Click, &TFrmMain::RzBitBtn2Click, "RzPageControl1", 0, true},
        NavigationRow{"BasicQuantities", &TFrmMain::RzBitBtn31Click, &TFrmMain::RzBitBtn14Click, "RzPageControl4", 0,
                      true},
        NavigationRow{"Energy", &TFrmMain::RzBitBtn31Click, &TFrmMain::RzBitBtn15Click, "RzPageControl4", 1, true},
        NavigationRow{"Harmonics", nullptr, &TFrmMain::RzBitBtn31Click, "RzPageControl4", 2, false},
        NavigationRow{"BasicParameters", &TFrmMain::RzBitBtn10Click, &TFrmMain::RzBitBtn9Click, "RzPageControl2", 0,
                      true},
        NavigationRow{"WorkingParameters", nullptr, &TFrmMain::RzBitBtn10Click, "RzPageControl2", 1, true}),
    [](const ::testing::TestParamInfo<NavigationRow>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, HiddenPanelButtonsAreBoundToTheirHandlers) {
  storePort(missingPort());
  auto window = makeWindow();
  // click() works on an enabled button even when it is not on screen, so the hidden panel need not
  // be shown.
  window->RzBitBtn1->click();
  EXPECT_EQ(window->RzPageControl1->activePageIndex(), 1);
  // Page 1 is current at this point, so the return to page 0 can only come from RzBitBtn2.
  window->RzBitBtn2->click();
  EXPECT_EQ(window->RzPageControl1->activePageIndex(), 0);
  window->RzBitBtn31->click();
  EXPECT_EQ(window->RzPageControl4->activePageIndex(), 2);
  EXPECT_TRUE(window->RzBitBtn38->isHidden());
}

TEST_F(MainWindowTest, WorkingModeShowsTheMatchingPageAndNoneForOtherText) {
  storePort(missingPort());
  auto window = makeWindow();
  ui::EntryBox* mode = window->Cbox_109;
  QLineEdit* edit = mode->lineEdit();
  edit->selectAll();
  uitest::typeText(edit, QStringLiteral("电度脉冲方式"));
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), 0);
  EXPECT_TRUE(window->TabSheet6->isHidden());
  // Picking the next item from the list, as the arrow key does.
  QTest::keyClick(mode, Qt::Key_Down);
  // Down moves from item 0 to item 1, so this also shows that the typed text had become the chosen
  // item.
  EXPECT_EQ(mode->currentText(), "继电器方式");
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), 1);
  // Removing one character leaves a text that is no mode, and the page control must then show no
  // page rather than keep the last one.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), -1);
  EXPECT_TRUE(window->TabSheet5->isHidden());
  EXPECT_TRUE(window->TabSheet6->isHidden());
}

TEST_F(MainWindowTest, PageControlShowsNoPageForANumberItDoesNotHave) {
  storePort(missingPort());
  auto window = makeWindow();
  ui::PageControl* pages = window->RzPageControl4;
  // Pages 0 to 2 as the window builds them, page 3 the engineering window's trend.
  for (int n : {4, -1, 99}) {
    pages->setActivePageIndex(n);
    EXPECT_EQ(pages->activePageIndex(), -1) << n;
    for (int i = 0; i < pages->pageCount(); ++i) EXPECT_TRUE(pages->page(i)->isHidden()) << n;
  }
  // Having no page is not a final state: a valid number afterwards must show its page again.
  pages->setActivePageIndex(1);
  EXPECT_EQ(pages->activePageIndex(), 1);
  EXPECT_FALSE(window->TabSheet8->isHidden());
}

TEST_F(MainWindowTest, FaceAdaptersReachTheControlsByName) {
  storePort(missingPort());
  auto window = makeWindow();
  // The calls go through the protocol::MainFace reference, so they exercise the interface and not
  // just the window's own members.
  protocol::MainFace& face = *window;
  face.setDisplayText("labUA", "229.5");
  EXPECT_EQ(window->labUA->Text(), "229.5");
  EXPECT_TRUE(face.setLampColor("shape7", clRed));
  // Names count from 1 and the array from 0, so shape7 is Shape[6].
  EXPECT_EQ(window->Shape[6]->brushColor(), clRed);
  EXPECT_TRUE(face.setLampColor("Shape_DO2", clRed));
  // A failed lookup is reported by the return value: shape22 lies past the last lamp, and labUA
  // exists but is not a lamp.
  EXPECT_FALSE(face.setLampColor("shape22", clRed));
  EXPECT_FALSE(face.setLampColor("labUA", clRed));
  face.setListLines("hwlist_b1", {"总：5.0", "2：2.5"});
  // The second call replaces the lines of the first, which is why one line remains and not three.
  face.setListLines("hwlist_b1", {"总：1.0"});
  ASSERT_EQ(window->hwlist_b1->count(), 1);
  EXPECT_EQ(window->hwlist_b1->item(0)->text(), "总：1.0");
  face.setCommstatEnabled(false);
  EXPECT_EQ(window->Commstat->shownGlyph(), 2);
  window->RzBitBtn31Click();
  EXPECT_EQ(face.RzPageControl4ActivePage(), 2);
  face.setRzPageControl3Page(0);
  EXPECT_EQ(window->RzPageControl3->activePageIndex(), 0);
  window->DO_ID->setItemIndex(2);
  EXPECT_EQ(face.DO_IDItemIndex(), 2);
  // The cast turns the window pointer into its MessageSink base, whose address may differ from
  // that of the window, so that like is compared with like.
  EXPECT_EQ(&face.messages(), static_cast<platform::MessageSink*>(window.get()));
}

// Every text the operator could see is in the chosen font, so none comes out as empty boxes.
TEST_F(MainWindowTest, EveryTextOfTheWindowsIsCoveredByTheirFonts) {
  storePort(missingPort());
  auto window = makeWindow();
  const QString family = window->font().family();
  const QStringList preferred{"新宋体", "NSimSun"};
  // Another family than the preferred ones is accepted only if it supports Simplified Chinese and
  // 新宋体 is not installed.
  if (!preferred.contains(family)) {
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();
    EXPECT_FALSE(QFontDatabase::families().contains("新宋体"));
  }
  EXPECT_EQ(window->font().pixelSize(), 12);
  EXPECT_EQ(window->Label40->font().pixelSize(), 14);
  auto* dialog = new TFrmSet(window.get());
  TAboutBox about;
  int checked = 0;
  const auto covered = [&](QWidget* widget, const QString& text) {
    const QFontMetrics metrics(widget->font());
    for (QChar c : text) {
      // White space draws nothing, so a font without a glyph for it does no harm.
      if (c.isSpace()) continue;
      ++checked;
      EXPECT_TRUE(metrics.inFont(c)) << "'" << QString(c).toStdString() << "' in "
                                     << widget->objectName().toStdString() << " with "
                                     << widget->font().family().toStdString();
    }
  };
  for (QWidget* top : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(dialog), static_cast<QWidget*>(&about)}) {
    covered(top, top->windowTitle());
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (auto* label = qobject_cast<QLabel*>(widget)) covered(label, label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) covered(button, button->text());
      if (auto* group = qobject_cast<QGroupBox*>(widget)) covered(group, group->title());
      if (auto* box = qobject_cast<QComboBox*>(widget))
        for (int i = 0; i < box->count(); ++i) covered(box, box->itemText(i));
    }
  }
  // Guards against an empty pass: had the walk found no widgets or no texts, the checks above
  // would never have run.
  EXPECT_GT(checked, 500);
  delete dialog;
}

TEST_F(MainWindowTest, RxNotificationsReachTheWindowFromAnotherThreadAndFailOnceItIsGone) {
  storePort(missingPort());
  auto window = makeWindow();
  // The target is used again after the window is destroyed, so it must outlive the window and may
  // not be owned by it.
  commlink::RxNotifyTarget* target = window->rxTarget();
  bool posted = false;
  std::thread watcher([&] { posted = target->postRxChar(); });
  // Joining before posted is read makes the value written by the other thread visible without a
  // lock.
  watcher.join();
  EXPECT_TRUE(posted);
  window.reset();
  std::thread late([&] { posted = target->postRxChar(); });
  late.join();
  EXPECT_FALSE(posted);
  // Lets anything still queued by the first post run now that the window is gone; delivering it
  // must not reach the destroyed window.
  QCoreApplication::processEvents();
}

TEST_F(MainWindowTest, ExitEndsTheMessageLoopAtOnceWhilePollingOnAPort) {
  testsupport::PtyPair pty;
  storePort(pty.slavePath());
  auto window = makeWindow();
  // The watcher thread may take a moment to get going on a busy machine.
  ASSERT_TRUE(uitest::waitUntil([] { return commlink::liveWatcherCount() == 1; }));
  window->show();
  // At an interval of 1 ms the poll timer keeps firing around the click, so the exit is tested
  // under load.
  window->Timer1->setInterval(1);
  window->Timer1->start();
  // The click must wait until exec() is running, as an exit requested before the loop starts has
  // no effect. The zero timer delivers it from inside the loop.
  QTimer::singleShot(0, window->Label39, [&] { QTest::mouseClick(window->Label39, Qt::LeftButton); });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  // If the click does not end the loop, this does so after 10 seconds with code 1, and the test
  // fails at the comparison with 0 instead of hanging.
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  giveUp.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
  giveUp.stop();
  EXPECT_FALSE(window->isVisible());
  // Leaving the loop does not stop the watcher thread. The destruction of the window does, and by
  // the end of reset() the thread must already be joined.
  EXPECT_EQ(commlink::liveWatcherCount(), 1);
  window.reset();
  EXPECT_FALSE(commlink::WatchThread.joinable());
  EXPECT_EQ(commlink::liveWatcherCount(), 0);
}

}  // namespace
