// The fault tests' main: one QApplication on the offscreen platform, C locale numbers; or,
// asked to, the child that the port-save crash test or the stale-lock test kills.
#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/faults/polling_child.h"
#include "tests/faults/port_save_child.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  if (argc == 3 && std::strcmp(argv[1], faulttest::kKeepSavingPortSettings) == 0)
    faulttest::keepSavingPortSettings(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], faulttest::kPollUntilKilled) == 0) faulttest::pollUntilKilled(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
