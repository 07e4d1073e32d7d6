// The INI facility over default.ini: GBK on disk, UTF-8 here; each call opens the file,
// reads or writes one key, and releases it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace settings {

// "Unable to write to %s" with the file's path; a full disk is said in Chinese, as the
// window's other messages: "无法写入 %s：磁盘已满".
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
  IniWriteError(const std::string& path, int error);
};

// default.ini beside the executable, or in the user's configuration folder where the user may
// not write beside it (settings_location.h); or where a test has pointed it
// (settings_testing.h).
std::string settingsPath();

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

class IniFile {
 public:
  explicit IniFile(std::string path = settingsPath());

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal after 0x/0X; anything else gives the default.
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t defaultValue) const;
  // Each write reaches the file at once; raises IniWriteError when refused. A value that
  // reads as the one written keeps the bytes it has, so an unedited value that is no valid
  // GBK survives a save. A line break in a value is stored as a space, so that a value never
  // makes a line of its own. Temporaries that an interrupted save left are removed.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The keys in order, as one replacement of the file: a crash leaves it as it was before all
  // of them or after all of them. Refused, it raises IniWriteError and none is written.
  void WriteStrings(const std::vector<IniEntry>& entries);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// [Auto] blank, default 0: seconds between two cyclic requests.
std::int32_t ReadAutoInterval();

}  // namespace settings
