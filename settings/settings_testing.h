// Test-only hook into the settings: where default.ini is looked for.
// Only tests call it; no header of the program includes this one.
#pragma once

#include <string>

namespace settings {

// Points settingsPath() at `path`; an empty path restores the executable's directory.
void setSettingsPathForTesting(const std::string& path);

}  // namespace settings
