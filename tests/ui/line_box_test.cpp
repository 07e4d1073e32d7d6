// The one box about the line: a further reply that fails its checks while it is open changes
// its text instead of opening another; every other message keeps a box of its own.
#include <QAbstractButton>
#include <QMessageBox>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/message_box.h"

namespace {

enum class Kind { Message, Line };

struct Shown {
  Kind kind;
  const char* text;
};

struct LineBoxCase {
  const char* name;
  Shown first;                 // the box that is open
  std::vector<Shown> whileOpen;  // what comes while it is
  std::vector<std::string> boxes;  // the boxes opened, in order
  std::vector<std::pair<std::string, std::string>> replacements;
};
void PrintTo(const LineBoxCase& c, std::ostream* out) { *out << c.name; }

void show(const Shown& shown) {
  const QString text = QString::fromUtf8(shown.text);
  if (shown.kind == Kind::Line)
    ui::showLineMessageBox(nullptr, text);
  else
    ui::showMessageBox(nullptr, text);
}

class LineBoxTest : public uitest::WindowTest, public ::testing::WithParamInterface<LineBoxCase> {};

TEST_P(LineBoxTest, AtMostOneBoxAboutTheLine) {
  const LineBoxCase& c = GetParam();
  // Whatever comes, comes while every box opened so far is still open.
  std::size_t next = 0;
  recorder.whileOpen = [&](const QString&) {
    while (next < c.whileOpen.size()) show(c.whileOpen[next++]);
  };
  show(c.first);
  EXPECT_EQ(recorder.texts(), c.boxes);
  EXPECT_EQ(recorder.replacements, c.replacements);
  // Every box has closed: none of the texts counts as open any more.
  for (const Shown& shown : c.whileOpen) EXPECT_FALSE(ui::isMessageBoxOpen(QString::fromUtf8(shown.text))) << shown.text;
  EXPECT_FALSE(ui::isMessageBoxOpen(QString::fromUtf8(c.first.text)));
}

const char* const kCut1 = "01 03 校验码错误！";
const char* const kAddress = "01 02 通讯错误！";
const char* const kException = "03 83 通讯错误！";
const char* const kNoPort = "请先打开串口！";
const char* const kRefused = "CT参数输入有误！";

INSTANTIATE_TEST_SUITE_P(
    Sequences, LineBoxTest,
    ::testing::Values(
        // Replies cut at a different byte each cycle: one box, its text following the latest.
        LineBoxCase{"FurtherLineErrorsReplaceTheText",
                    {Kind::Line, kCut1},
                    {{Kind::Line, kAddress}, {Kind::Line, kException}},
                    {kCut1},
                    {{kCut1, kAddress}, {kAddress, kException}}},
        LineBoxCase{"TheSameLineErrorAgainChangesNothing",
                    {Kind::Line, kCut1},
                    {{Kind::Line, kCut1}},
                    {kCut1},
                    {}},
        LineBoxCase{"AMessageOfTheOperatorsGetsABoxOfItsOwn",
                    {Kind::Line, kCut1},
                    {{Kind::Message, kNoPort}, {Kind::Message, kRefused}},
                    {kCut1, kNoPort, kRefused},
                    {}},
        LineBoxCase{"ALineErrorOverAnOperatorsBoxOpensOne",
                    {Kind::Message, kRefused},
                    {{Kind::Line, kCut1}, {Kind::Line, kAddress}},
                    {kRefused, kCut1},
                    {{kCut1, kAddress}}},
        LineBoxCase{"AnOperatorsMessageIsNeverReplaced",
                    {Kind::Message, kNoPort},
                    {{Kind::Message, kNoPort}, {Kind::Message, kRefused}},
                    {kNoPort, kRefused},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

class LineBoxAfterClose : public uitest::WindowTest {};

TEST_F(LineBoxAfterClose, ALineErrorAfterTheBoxHasClosedOpensANewOne) {
  ui::showLineMessageBox(nullptr, QString::fromUtf8(kCut1));
  ui::showLineMessageBox(nullptr, QString::fromUtf8(kAddress));
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{kCut1, kAddress}));
  EXPECT_TRUE(recorder.replacements.empty());
}

// The real box: the text changes in the box on the screen, and no second box comes up.
TEST(RealLineBox, AFurtherLineErrorChangesTheTextOfTheBoxOnTheScreen) {
  ui::MessageBoxPresenter* previous = ui::setMessageBoxPresenter(nullptr);
  std::vector<QString> seen;
  int boxesOnScreen = 0;
  bool failed = false;
  uitest::whenModal<QMessageBox>(
      [&](QMessageBox* box) {
        seen.push_back(box->text());
        ui::showLineMessageBox(nullptr, QString::fromUtf8(kAddress));
        ui::showLineMessageBox(nullptr, QString::fromUtf8(kException));
        seen.push_back(box->text());
        for (QWidget* top : QApplication::topLevelWidgets())
          if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++boxesOnScreen;
        box->button(QMessageBox::Ok)->click();
      },
      &failed);
  ui::showLineMessageBox(nullptr, QString::fromUtf8(kCut1));
  ui::setMessageBoxPresenter(previous);
  EXPECT_FALSE(failed);
  EXPECT_EQ(seen, (std::vector<QString>{QString::fromUtf8(kCut1), QString::fromUtf8(kException)}));
  EXPECT_EQ(boxesOnScreen, 1);
  EXPECT_FALSE(ui::isMessageBoxOpen(QString::fromUtf8(kException)));
}

}  // namespace
