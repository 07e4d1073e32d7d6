// Serial port discovery over a made-up /sys/class/tty, and the case-blind sort.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/serial_device.h"

namespace fs = std::filesystem;

// The temp tree stands in for sysfs: each class/<name> folder may hold a device link and a type
// file, and the function takes the class folder as its argument, so the ports of the machine
// running the test play no part.
TEST(ListSerialPorts, KeepsDevicesDropsPhantomUartsSortsByName) {
  std::string pattern = ::testing::TempDir() + "port_discovery_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path devices = root / "devices";
  fs::create_directories(devices / "uart");
  // A null type writes no type file at all. ttyUSB0 and ttyACM0 are listed without one, while
  // ttyS1 is dropped for its type 0.
  auto addTty = [&](const std::string& name, bool withDevice, const char* type) {
    fs::create_directories(root / "class" / name);
    if (withDevice) fs::create_directory_symlink(devices / "uart", root / "class" / name / "device");
    if (type) std::ofstream(root / "class" / name / "type") << type << "\n";
  };
  addTty("ttyS0", true, "4");
  addTty("ttyS1", true, "0");  // registered by the driver, no UART behind it
  addTty("ttyUSB0", true, nullptr);
  addTty("ttyACM0", true, nullptr);
  addTty("tty0", false, nullptr);
  addTty("console", false, nullptr);

  EXPECT_EQ(platform::listSerialPorts((root / "class").string()),
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(platform::listSerialPorts((root / "missing").string()).empty());
  fs::remove_all(root);
}

TEST(SortCaseInsensitive, IgnoresAsciiCaseWithAFixedOrderForTies) {
  // Digits compare as characters, so com10 comes before Com2; B precedes b by byte value, 0x42
  // before 0x62.
  std::vector<std::string> names = {"b", "COM3", "a", "com10", "B", "Com2"};
  platform::sortCaseInsensitive(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "b", "com10", "Com2", "COM3"}));
}
