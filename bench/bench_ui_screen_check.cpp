// Says whether a screenshot of the X server shows the window program's nine displays as they
// render one reply: the check that a latency figure was taken on a screen that holds it.
//
//   bench_ui_screen_check SHOT.png X Y REPLY_HEX
//
// SHOT.png is the root window (import -window root), X and Y the tool's client area on it,
// REPLY_HEX the measurement block's reply as read from the line. Exits 0 when every display's
// pixels are those of its own rendering of the reply, 1 with the ones that differ, 2 on bad
// arguments. Runs on Qt's offscreen platform.
#include <QImage>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "protocol/decoders.h"
#include "settings/settings_testing.h"
#include "ui/Ufrmmain.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/myLEDFont.h"

namespace {

// The window made only to render: a port it cannot open raises a box that nobody must see.
class SilentBoxes : public ui::MessageBoxPresenter {
 public:
  void present(QWidget*, const QString&, const QString&) override {}
};

bool parseHex(const std::string& text, protocol::Bytes& bytes) {
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string pair = text.substr(i, 2);
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  return !bytes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  protocol::Bytes reply;
  if (argc != 5 || !parseHex(argv[4], reply)) {
    std::fprintf(stderr, "usage: bench_ui_screen_check SHOT.png X Y REPLY_HEX\n");
    return 2;
  }
  const QPoint origin(std::atoi(argv[2]), std::atoi(argv[3]));

  char folder[] = "/tmp/capctl-screen-check.XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string ini = std::string(folder) + "/default.ini";
  settings::setSettingsPathForTesting(ini);
  int status = 0;
  {
    ui::Application application(argc, argv);
    SilentBoxes boxes;
    ui::setMessageBoxPresenter(&boxes);
    const QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) {
      std::fprintf(stderr, "bench_ui_screen_check: %s is no image\n", argv[1]);
      status = 2;
    } else {
      TFrmMain expected;
      expected.show();
      protocol::applyDecodedView(expected, protocol::DecodeBasicBlock(reply));
      for (const char* name : {"labUA", "labUB", "labUC", "labIA", "labIB", "labIC", "labCOSA", "labCOSB", "labCOSC"}) {
        TLEDFontNum* display = expected.display(QString::fromLatin1(name));
        const QImage want = display->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
        const QImage have = shot.copy(QRect(origin + display->mapTo(&expected, QPoint(0, 0)), display->size()));
        int wrong = 0;
        for (int y = 0; y < want.height(); ++y)
          for (int x = 0; x < want.width(); ++x)
            if (have.pixel(x, y) != want.pixel(x, y)) ++wrong;
        if (wrong > 0) {
          std::printf("%s (\"%s\"): %d of %d pixels differ\n", name, display->Text().c_str(), wrong,
                      want.width() * want.height());
          status = 1;
        }
      }
      if (status == 0) std::printf("the screen holds the reply\n");
    }
    ui::setMessageBoxPresenter(nullptr);
  }
  settings::setSettingsPathForTesting("");
  std::remove(ini.c_str());
  rmdir(folder);
  return status;
}
