// The program's few command-line words: --help and --version answer without a window; any
// other argument that Qt does not take is reported and the window starts as usual.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_location.h"

namespace ui {

enum class CommandLineAction { RunWindow, PrintHelp, PrintVersion };

// Read from the arguments as given (without the program name), before any window system is
// needed; the first of --help, -h and --version decides.
CommandLineAction commandLineAction(const std::vector<std::string>& args);

// The help names the settings file that this copy of the program uses.
std::string helpText(const settings::SettingsLocation& location);
std::string versionText();

// One line for each argument that Qt left over, to go to standard error.
std::vector<std::string> unknownArgumentComplaints(const std::vector<std::string>& leftOver);

}  // namespace ui
