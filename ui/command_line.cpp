// The texts of --help and --version, and the reading of the command line.
#include "ui/command_line.h"

#include "platform/text_codec.h"

namespace ui {

// Answers the command line and supplies the texts the program prints. Arguments are scanned in
// order and the first known word ends the scan, so "--version --help" gives the version. Unknown
// words are passed over, and an empty list runs the window. The help and version texts end in a
// newline, while the complaint lines carry none and leave it to whoever prints them.
CommandLineAction commandLineAction(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return CommandLineAction::PrintHelp;
    if (arg == "--version") return CommandLineAction::PrintVersion;
  }
  return CommandLineAction::RunWindow;
}

std::string helpText(const settings::SettingsLocation& location) {
  return R"(Usage: capctl-commtest [--help | --version] [Qt options]

TOLVEK21路控制器通讯测试软件: the communication test tool for the 21-step
capacitor-switching controller. A Modbus RTU master on a serial port that polls
the controller and shows its measurements in a window.

Options:
  --help, -h   print this text and exit
  --version    print the version and exit

Qt's own options (-platform NAME, -style NAME, -display NAME, ...) are taken
as Qt takes them; any other argument is reported and the window starts all the
same.

Settings: default.ini beside the program when you may write there; otherwise
$XDG_CONFIG_HOME/capctl-commtest/default.ini (by default
~/.config/capctl-commtest/default.ini), which starts as a copy of a default.ini
beside the program if there is one.
This copy uses )" + location.path +
         "\n";
}

// The newline suits printing; toolVersion in commissioning_panel.cpp strips it before the version
// goes into a file.
std::string versionText() { return std::string("capctl-commtest ") + CAPCTL_VERSION + "\n"; }

std::vector<std::string> unknownArgumentComplaints(const std::vector<std::string>& leftOver) {
  std::vector<std::string> lines;
  // Escaped, so that a control character cannot break up the one line each argument gets.
  for (const std::string& arg : leftOver)
    lines.push_back("capctl-commtest: unknown argument '" + platform::escapeControlCharacters(arg) + "' ignored (see --help)");
  return lines;
}

}  // namespace ui
