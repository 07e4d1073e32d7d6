// The INI facility over default.ini: GBK on disk, UTF-8 here; each call opens the file,
// reads or writes one key, and releases it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace settings {

// "Unable to write to %s" with the file's path.
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
};

// default.ini beside the executable, or in the user's configuration folder where the user may
// not write beside it (settings_location.h); or where a test has pointed it
// (settings_testing.h).
std::string settingsPath();

class IniFile {
 public:
  explicit IniFile(std::string path = settingsPath());

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal after 0x/0X; anything else gives the default.
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t defaultValue) const;
  // Each write reaches the file at once; raises IniWriteError when refused.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// [Auto] blank, default 0: seconds between two cyclic requests.
std::int32_t ReadAutoInterval();

}  // namespace settings
