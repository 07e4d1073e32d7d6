// Where the tests find their fixture files and the built programs.
#pragma once

#include <string>

namespace testsupport {

inline std::string fixturePath(const std::string& name) {
  return std::string(CAPCTL_FIXTURES_DIR) + "/" + name;
}

inline std::string binaryPath(const std::string& name) {
  return std::string(CAPCTL_BINARY_DIR) + "/" + name;
}

}  // namespace testsupport
