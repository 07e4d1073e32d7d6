// The INI reader and writer over any bytes, GBK conversion included: no crash, a write changes
// nothing but its own line (or adds one), and the value reads back as written.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "platform/text_codec.h"
#include "settings/ini_file.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    // In memory where there is such a folder: each write flushes the file to disk.
    char pattern[] = "/dev/shm/fuzz_ini_file.XXXXXX";
    if (access("/dev/shm", W_OK) != 0) std::strcpy(pattern, "/tmp/fuzz_ini_file.XXXXXX");
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    static const std::string folder = dir;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return folder + "/default.ini";
  }();
  return path;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name of the file's own alphabet, or a name of ours.
std::string name(fuzzing::Input& input, const std::vector<std::string>& ours) {
  const std::uint8_t pick = input.byte();
  if (pick < 224) return ours[pick % ours.size()];
  std::string own;
  const std::size_t length = 1 + input.byte() % 8;
  for (std::size_t i = 0; i < length; ++i) own += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"[input.byte() % 63];
  return own;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a'; }

// What a read of the value gives: blanks around dropped, then one pair of quotes.
std::string asRead(std::string gbk) {
  while (!gbk.empty() && isBlank(gbk.front())) gbk.erase(gbk.begin());
  while (!gbk.empty() && isBlank(gbk.back())) gbk.pop_back();
  if (gbk.size() >= 2 && (gbk.front() == '"' || gbk.front() == '\'') && gbk.back() == gbk.front())
    gbk = gbk.substr(1, gbk.size() - 2);
  return platform::gbkToUtf8(gbk);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> sections{"COMMSET", "METERSET", "Auto", "commset"};
  static const std::vector<std::string> keys{"COMMPORT", "COMMBAUD", "COMMPARITY", "Cbox_105", "Cbox_109", "blank"};
  fuzzing::Input input(data, size);
  const std::string section = name(input, sections);
  const std::string key = name(input, keys);
  const std::string otherSection = name(input, sections);
  const std::string otherKey = name(input, keys);
  const std::string value = input.text(input.byte());
  const std::string before = input.restText();

  const std::string& path = scratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
  settings::IniFile ini(path);
  const std::string otherBefore = ini.ReadString(otherSection, otherKey, "\x01");
  (void)ini.ReadInteger(section, key, -7);
  ini.WriteString(section, key, value);
  const std::string after = readBytes(path);

  // Only one line changed, or one added (with its section): the bytes that went hold no line
  // ending.
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  if (before.substr(prefix, before.size() - prefix - suffix).find('\n') != std::string::npos) std::abort();

  // The value reads back as written, as far as the file's form can hold it.
  std::string stored = value;
  for (char& c : stored)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string read = ini.ReadString(section, key, "\x01");
  if (read != stored && read != asRead(platform::utf8ToGbk(stored))) std::abort();
  // Every other key reads as it did.
  if (!(sameIgnoringCase(section, otherSection) && sameIgnoringCase(key, otherKey)) &&
      ini.ReadString(otherSection, otherKey, "\x01") != otherBefore)
    std::abort();
  return 0;
}
