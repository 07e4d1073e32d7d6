// Where default.ini lives: beside the program when the user may write there, otherwise in the
// user's configuration folder, seeded once from the copy beside the program.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace settings {

// The environment the choice depends on; an unset variable is empty.
struct SettingsEnvironment {
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string home;           // $HOME, or the password entry's home when HOME is unset or relative
};

struct SettingsLocation {
  std::string path;  // the default.ini in use
  // The default.ini beside the program that a file under the configuration folder starts as,
  // copied once when that file does not exist yet; empty when the file is beside the program.
  std::string seed;
};

// Whether the user may create and replace files at a path (a folder or a file).
using WriteProbe = std::function<bool(const std::string& path)>;

// The rule, without touching the file system except through the probe:
// - beside the program (programDir/default.ini) when the probe says the folder may be
//   written, or that default.ini there exists and may be written;
// - otherwise $XDG_CONFIG_HOME/capctl-commtest/default.ini, where an empty or relative
//   XDG_CONFIG_HOME counts as unset and gives $HOME/.config;
// - beside the program all the same when there is no home either (a relative one counts as
//   none), so the failure to write names the one path that was tried.
// The distribution's program folders (/usr/bin and the like) never hold a user's settings, not
// even root's, whatever the probe says: a package's files are the package manager's.
SettingsLocation locateSettings(const std::string& programDir, const WriteProbe& mayWrite,
                                const SettingsEnvironment& environment);

// This process: the folder of /proc/self/exe, access(2) as the probe, the real environment.
SettingsLocation locateSettings();

// This user's configuration folder for the tool ($XDG_CONFIG_HOME/capctl-commtest, or
// ~/.config/capctl-commtest, by the rule above), whether or not it exists; empty without a home.
std::string userConfigFolder();

// Makes a location under the configuration folder ready: creates the missing folders (0700)
// and, when the file does not exist and the seed does, copies the seed byte for byte. A file
// that already exists is never touched, so the copy happens once. A location beside the
// program needs nothing. Returns what went wrong in one line, or nothing.
std::optional<std::string> prepareSettingsFile(const SettingsLocation& location);

// Creates the missing folders of `dir` (0700); what went wrong in one line, or nothing.
std::optional<std::string> makeSettingsFolders(const std::string& dir);

// The location of this process, chosen and prepared once at its first use; settingsPath()
// answers with its path unless a test has set its own.
const SettingsLocation& activeSettingsLocation();
// What preparing the active location reported, if anything (prepares it first).
const std::optional<std::string>& activeSettingsProblem();

}  // namespace settings
