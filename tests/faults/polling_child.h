// The child of the stale-lock test: the main window polling its port until it is killed.
#pragma once

#include <string>

namespace faulttest {

inline constexpr const char* kPollUntilKilled = "--poll-until-killed";

// The main window on `settingsFile`, 读取 pressed, its loop run for ever.
[[noreturn]] void pollUntilKilled(const std::string& settingsFile);

}  // namespace faulttest
