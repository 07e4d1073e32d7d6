// The port dialog's list over a made-up /sys and /dev/serial/by-id: the device paths, then the
// stable names with their devices; choosing a stable name stores the name.
#include <QAbstractItemView>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "tests/ui/ui_test_support.h"
#include "ui/Ufrmmain.h"
#include "ui/port_dialog_testing.h"
#include "ui/uFrmSet.h"

namespace {

namespace fs = std::filesystem;

// Drives the port dialog's list from a temporary directory tree instead of the machine's own
// devices. SetUp makes the bare folders and points port discovery at them; a test then adds
// entries and only afterwards constructs TFrmSet, whose list is already filled when the
// constructor returns. The discovery root outlives a single test, so TearDown sets it again while
// the tree still exists, before the fixture's members are destroyed.
class PortDiscoveryDialogTest : public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(tree.isValid());
    root = tree.path().toStdString();
    fs::create_directories(root / "sys/devices/usb");
    fs::create_directories(root / "dev/serial/by-id");
    ui::setPortDiscoveryRootForTesting(root.string());
  }
  void TearDown() override {
    ui::setPortDiscoveryRootForTesting("");
    WindowTest::TearDown();
  }

  // Makes a port in three places: its entry under sys/class/tty, a "device" link out of that
  // entry, and an ordinary file of one zero byte under dev. The "type" file is written only when
  // uartType is given; with "4" ttyS0 is listed, with "0" ttyS1 is not.
  void addTty(const std::string& name, const char* uartType = nullptr) {
    const fs::path entry = root / "sys/class/tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(root / "sys/devices/usb", entry / "device");
    if (uartType) std::ofstream(entry / "type") << uartType << "\n";
    std::ofstream(root / "dev" / name).put('\0');
  }
  void addStableName(const std::string& name, const std::string& device) {
    // The target is relative and resolves from the link's own folder: two levels up from
    // dev/serial/by-id is dev, so "ttyUSB0" leads to the made-up node and not to one of the
    // machine's.
    fs::create_symlink("../../" + device, root / "dev/serial/by-id" / name);
  }

  static QStringList items(const ui::EntryBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts.append(box->itemText(i));
    return texts;
  }

  QTemporaryDir tree;
  fs::path root;
};

TEST_F(PortDiscoveryDialogTest, ListsDevicePathsThenStableNamesAndChoosingOneStoresTheName) {
  addTty("ttyUSB1");
  addTty("ttyUSB0");
  addTty("ttyS0", "4");
  addTty("ttyS1", "0");  // a phantom UART
  addStableName("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "ttyUSB0");
  addStableName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1");
  addStableName("usb-1a86_USB2.0-Serial-if00-port0", "ttyUSB0");
  storePort("/dev/ttyUSB0");

  auto* dialog = new TFrmSet;
  dialog->show();
  EXPECT_EQ(items(dialog->CommPort), (QStringList{
                                          "/dev/ttyS0",
                                          "/dev/ttyUSB0",
                                          "/dev/ttyUSB1",
                                          "usb-1a86_USB2.0-Serial-if00-port0 → ttyUSB0",
                                          "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 → ttyUSB1",
                                          "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0 → ttyUSB0",
                                      }));
  // The stored port is shown and, being one of the items, chosen.
  EXPECT_EQ(dialog->CommPort->currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(dialog->CommPort->currentIndex(), 1);

  // The operator picks the FTDI adapter's line from the list.
  dialog->CommPort->showPopup();
  QAbstractItemView* view = dialog->CommPort->view();
  ASSERT_TRUE(uitest::waitUntil([&] { return view->isVisible(); }));
  // Rows count from 0: three device paths take 0 to 2, then the stable names follow in sorted
  // order, 1a86 at 3 and FTDI at 4, though Prolific was added first.
  view->setCurrentIndex(view->model()->index(4, 0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(uitest::waitUntil([&] { return !view->isVisible(); }));
  EXPECT_EQ(dialog->CommPort->currentText(), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  dialog->RzBitBtn2->click();
  EXPECT_EQ(settings::IniFile(settingsPath()).ReadString("COMMSET", "COMMPORT", ""),
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_TRUE(recorder.boxes.empty()) << ::testing::PrintToString(recorder.texts());
}

TEST_F(PortDiscoveryDialogTest, WithoutAnAdapterOnlyTheDevicePathsAreListed) {
  addTty("ttyS0", "4");
  // SetUp has already made by-id, so it is removed here to leave no such folder at all, rather
  // than an empty one.
  fs::remove_all(root / "dev/serial");
  auto* dialog = new TFrmSet;
  EXPECT_EQ(items(dialog->CommPort), QStringList{"/dev/ttyS0"});
  dialog->close();
}

}  // namespace
