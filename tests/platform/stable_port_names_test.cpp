// The stable names under a made-up /dev/serial/by-id, each with the device it points to.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/port_discovery.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temp tree of its own with an empty by-id folder, and removes it afterwards
// even if the test failed.
class ByIdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "stable_port_names_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(byId());
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path byId() const { return root / "dev/serial/by-id"; }
  // A link as udev makes it: relative, two folders up to the device node, which is there.
  void addStableName(const std::string& name, const std::string& device, bool deviceThere = true) {
    // One byte in an ordinary file is enough for the link to have a target; without it the link
    // dangles.
    if (deviceThere) std::ofstream(root / "dev" / device).put('\0');
    fs::create_symlink("../../" + device, byId() / name);
  }

  fs::path root;
};

// Two names lead to ttyUSB0 and both are kept. Prolific sorts last because p follows f once case
// is ignored; by byte value its capital P would come before ftdi.
TEST_F(ByIdFolder, LinksSortedWithoutRegardToCaseEachWithItsDevice) {
  addStableName("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "ttyUSB0");
  addStableName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1");
  addStableName("usb-1a86_USB2.0-Serial-if00-port0", "ttyUSB0");
  addStableName("usb-ftdi_lower_case-if00-port0", "ttyUSB2");
  addStableName("usb-gone_adapter-if00-port0", "ttyUSB7", false);  // its device has gone
  // An ordinary file in the folder is left out, as is the dangling link above.
  std::ofstream(byId() / "not-a-link").put('x');

  std::vector<std::string> shown, names;
  // shown is the link's name with its target's, for people to read. name is the path to open, and
  // starts with /dev/serial/by-id even though another folder was passed in.
  for (const platform::DiscoveredPort& port : platform::listStablePortNames(byId().string())) {
    shown.push_back(port.shown);
    names.push_back(port.name);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "usb-1a86_USB2.0-Serial-if00-port0 → ttyUSB0",
                       "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 → ttyUSB1",
                       "usb-ftdi_lower_case-if00-port0 → ttyUSB2",
                       "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0 → ttyUSB0",
                   }));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0",
                       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                       "/dev/serial/by-id/usb-ftdi_lower_case-if00-port0",
                       "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
                   }));
}

TEST_F(ByIdFolder, WithoutAnAdapterThereIsNoFolderAndNoName) {
  // The missing folder is the normal state with no adapter plugged in, so it gives an empty list
  // and no error.
  fs::remove_all(root / "dev/serial");
  EXPECT_TRUE(platform::listStablePortNames(byId().string()).empty());
}

}  // namespace
