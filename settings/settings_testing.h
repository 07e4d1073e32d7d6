// Test-only hook into the settings: where default.ini is looked for.
// Only tests call it; no header of the program includes this one.
#pragma once

#include <functional>
#include <string>

namespace settings {

// Points settingsPath() at `path`; an empty path restores the executable's directory.
void setSettingsPathForTesting(const std::string& path);

// The steps of a save in place (a file that may be written in a folder that may not), each
// called after it is done; the tests kill the process there. An empty function removes it.
enum class InPlaceStep { JournalWritten, JournalNamed, FileWritten, FileTruncated, FileSynced, JournalRemoved };
void setInPlaceStepHookForTesting(std::function<void(InPlaceStep)> hook);

}  // namespace settings
