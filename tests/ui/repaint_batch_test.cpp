// Repaint batches: displays changed in one batch paint once, together, as it closes, in one
// repaint of their window; outside a batch each change paints at once, as it always did.
#include <QEvent>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "protocol/decoders.h"
#include "tests/support/scripted_controller.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/myLEDFont.h"
#include "ui/repaint_batch.h"

namespace {

// Counts the repaints that reach a window's backing store, and so the screen: Qt brings each
// about with an UpdateRequest to the window, sent at once by a repaint and posted by updates.
class RepaintCounter : public QObject {
 public:
  explicit RepaintCounter(QWidget* window) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++count;
    return false;
  }
  int count = 0;
};

// Counts the paint events of every widget while it lives.
class PaintsAnywhere : public QObject {
 public:
  PaintsAnywhere() { qApp->installEventFilter(this); }
  ~PaintsAnywhere() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) ++count;
    return false;
  }
  int count = 0;
};

// Three displays on a window that is shown and exposed, all of it painted once already.
struct Face {
  Face() {
    window.resize(400, 200);
    for (int i = 0; i < 3; ++i) {
      displays[i] = new TLEDFontNum(&window);
      displays[i]->move(10 + 120 * i, 20);
      displays[i]->setText("000.0");
    }
    window.show();
    exposed = QTest::qWaitForWindowExposed(&window, 5000);
    QCoreApplication::processEvents();
  }
  std::array<int, 3> paints() const {
    return {displays[0]->paintCount(), displays[1]->paintCount(), displays[2]->paintCount()};
  }

  QWidget window;
  std::array<TLEDFontNum*, 3> displays{};
  bool exposed = false;
};

TEST(RepaintBatch, OutsideABatchEachChangePaintsAtOnce) {
  Face face;
  ASSERT_TRUE(face.exposed);
  RepaintCounter repaints(&face.window);
  const std::array<int, 3> before = face.paints();
  face.displays[0]->setText("230.4");
  EXPECT_EQ(face.paints(), (std::array<int, 3>{before[0] + 1, before[1], before[2]}));
  face.displays[1]->setText("229.8");
  face.displays[2]->setText("231.1");
  EXPECT_EQ(face.paints(), (std::array<int, 3>{before[0] + 1, before[1] + 1, before[2] + 1}));
  EXPECT_EQ(repaints.count, 3);
}

TEST(RepaintBatch, ChangesInABatchPaintTogetherOnceAsItCloses) {
  Face face;
  ASSERT_TRUE(face.exposed);
  RepaintCounter repaints(&face.window);
  const std::array<int, 3> before = face.paints();
  const int windowRepaints = ui::RepaintBatch::windowRepaints();
  {
    ui::RepaintBatch batch;
    face.displays[0]->setText("230.4");
    face.displays[1]->setText("229.8");
    face.displays[1]->setText("229.9");  // twice: painted once all the same
    face.displays[2]->setDrawDarkColor(true);
    EXPECT_EQ(face.paints(), before) << "nothing paints while the batch is open";
    EXPECT_EQ(face.displays[1]->Text(), "229.9") << "the text is stored at once";
    EXPECT_EQ(repaints.count, 0);
  }
  EXPECT_EQ(face.paints(), (std::array<int, 3>{before[0] + 1, before[1] + 1, before[2] + 1}));
  EXPECT_EQ(repaints.count, 1);
  EXPECT_EQ(ui::RepaintBatch::windowRepaints(), windowRepaints + 1);
  EXPECT_EQ(face.window.grab().toImage().pixelColor(face.displays[0]->geometry().center()),
            face.displays[0]->renderImage().pixelColor(face.displays[0]->rect().center()));
}

TEST(RepaintBatch, OnlyTheOutermostOfNestedBatchesPaints) {
  Face face;
  ASSERT_TRUE(face.exposed);
  const std::array<int, 3> before = face.paints();
  {
    ui::RepaintBatch outer;
    {
      ui::RepaintBatch inner;
      face.displays[0]->setText("230.4");
    }
    EXPECT_EQ(face.paints(), before);
  }
  EXPECT_EQ(face.paints()[0], before[0] + 1);
}

// A display that nothing shows (on a hidden page) has its size follow its text as the batch
// closes, as it would at once outside a batch; one destroyed in the batch is left out.
TEST(RepaintBatch, HiddenDisplaysAreSizedAndDestroyedOnesLeftOut) {
  QWidget hiddenPage;
  auto* sized = new TLEDFontNum(&hiddenPage);
  auto* gone = new TLEDFontNum(&hiddenPage);
  const QSize start = sized->size();
  {
    ui::RepaintBatch batch;
    sized->setText("0000.000");
    gone->setText("1.0");
    delete gone;
    EXPECT_EQ(sized->size(), start);
  }
  EXPECT_NE(sized->size(), start);
  EXPECT_EQ(sized->width(), led::AutoSizeWidth(7, sized->WordWidth(), sized->Space(), sized->OffSetX()));
}

class FaceUpdateTest : public uitest::WindowTest {};

// A reply of the measurement block shown on the main window: its nine displays and 21 lamps
// reach the screen in one repaint of the window, each display painted once, also a display
// whose new text is narrower ("98.7" after "000.0") and what it uncovers.
TEST_F(FaceUpdateTest, OneReplyIsOneRepaintOfTheWindow) {
  TFrmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  QCoreApplication::processEvents();
  const char* const names[9] = {"labCOSA", "labCOSB", "labCOSC", "labUA", "labUB",
                                "labUC",   "labIA",   "labIB",   "labIC"};
  std::vector<int> before;
  for (const char* name : names) before.push_back(window.display(name)->paintCount());
  RepaintCounter repaints(&window);

  std::vector<std::uint16_t> registers(53, 0);
  for (std::size_t k = 0; k < 9; ++k) registers[k] = static_cast<std::uint16_t>(1000 + k);
  registers[6] = 987;
  registers[51] = 0x0581;
  const int narrowerBefore = window.labIA->width();
  protocol::applyDecodedView(window, protocol::DecodeBasicBlock(testsupport::withCrc(testsupport::registerReply(1, registers))));
  EXPECT_EQ(repaints.count, 1);
  // Nothing is left to paint after it.
  PaintsAnywhere later;
  QCoreApplication::processEvents();
  EXPECT_EQ(later.count, 0);

  EXPECT_EQ(window.labIA->Text(), "98.7");
  EXPECT_LT(window.labIA->width(), narrowerBefore);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(window.display(names[i])->paintCount(), before[i] + 1) << names[i];
  EXPECT_EQ(window.labUA->Text(), "100.3");
  EXPECT_EQ(window.Shape[0]->brushColor(), clRed);
}

}  // namespace

namespace {

// Commstat turns to "waiting" at a request and back at its reply. A reply quicker than a
// frame leaves the glyph on the screen as it was, and nothing of it is painted with the
// reply's displays; a wait that lasts is shown.
TEST_F(FaceUpdateTest, CommstatShowsAWaitThatLastsAFrame) {
  TFrmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  QCoreApplication::processEvents();
  ASSERT_EQ(window.Commstat->paintedGlyph(), 0);
  uitest::PaintCounter glyphPaints(window.Commstat);

  window.setCommstatEnabled(false);
  window.setCommstatEnabled(true);
  std::vector<std::uint16_t> registers(53, 0);
  registers[3] = 2304;
  protocol::applyDecodedView(window, protocol::DecodeBasicBlock(testsupport::withCrc(testsupport::registerReply(1, registers))));
  EXPECT_EQ(window.labUA->Text(), "230.4");
  EXPECT_EQ(glyphPaints.count(), 0) << "painted with the reply's displays";
  QTest::qWait(4 * ui::GlyphPane::kSettleMs);
  EXPECT_EQ(glyphPaints.count(), 0) << "the glyph on the screen was already the one to show";

  window.setCommstatEnabled(false);
  EXPECT_EQ(window.Commstat->shownGlyph(), 2);
  EXPECT_TRUE(uitest::waitUntil([&] { return window.Commstat->paintedGlyph() == 2; }));
  EXPECT_EQ(glyphPaints.count(), 1);
}

}  // namespace
