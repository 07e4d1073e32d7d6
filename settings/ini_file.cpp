// The INI facility over default.ini: the profile functions' reading rules, and each write
// as one atomic replacement of the file that leaves every other line as it was.
#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "settings/settings_location.h"
#include "settings/settings_testing.h"

namespace settings {

IniWriteError::IniWriteError(const std::string& path) : std::runtime_error("Unable to write to " + path) {}

namespace {

std::string& pathOverride() {
  static std::string path;
  return path;
}

// ---- the file as lines -------------------------------------------------------------------

struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte before the line ending
  std::size_t next;   // first byte of the next line
};

std::vector<Line> splitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t next = newline == std::string::npos ? text.size() : newline + 1;
    std::size_t end = newline == std::string::npos ? text.size() : newline;
    if (end > begin && text[end - 1] == '\r') --end;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// The blanks the profile functions strip around names and values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Section and key names compare without regard to ASCII case, as the profile functions do.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> keyValue(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == ';') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyValue kv{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
  if (kv.key.empty()) return std::nullopt;
  return kv;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Where a key stands: the first section of that name, the first key of that name in it.
struct Place {
  std::size_t header = kNone;   // line index of the section header
  std::size_t key = kNone;      // line index of the key
  std::size_t lastKey = kNone;  // last key line of the section
};

Place locate(const std::string& text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
  Place place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line(text.data() + lines[i].begin, lines[i].end - lines[i].begin);
    if (auto name = sectionName(line)) {
      if (place.header != kNone) break;
      if (equalsIgnoringCase(*name, section)) place.header = i;
      continue;
    }
    if (place.header == kNone) continue;
    if (auto kv = keyValue(line)) {
      place.lastKey = i;
      if (place.key == kNone && equalsIgnoringCase(kv->key, key)) place.key = i;
    }
  }
  return place;
}

// The line's ending, "\r\n" or "\n"; nothing for a last line without one, where a lone
// carriage return ends nothing.
std::string endingOf(const std::string& text, const Line& line) {
  if (line.next > line.end && text[line.next - 1] == '\n') return text.substr(line.end, line.next - line.end);
  return {};
}

// The file's own line ending for new lines; a new file gets the Windows tool's CRLF so
// that it can travel between the two.
std::string lineEnding(const std::string& text, const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (const std::string ending = endingOf(text, line); !ending.empty()) return ending;
  return "\r\n";
}

// One pair of enclosing quotes is dropped, as the profile functions drop it.
std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// The stored value of the key, as the file holds it (blanks and quotes dropped).
std::optional<std::string_view> storedValue(const std::string& text, std::string_view section, std::string_view key) {
  const std::vector<Line> lines = splitLines(text);
  const Place place = locate(text, lines, section, key);
  if (place.key == kNone) return std::nullopt;
  const Line& line = lines[place.key];
  return unquoted(keyValue(std::string_view(text.data() + line.begin, line.end - line.begin))->value);
}

std::string withValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
  const std::vector<Line> lines = splitLines(text);
  const Place place = locate(text, lines, section, key);
  const std::string eol = lineEnding(text, lines);
  std::string updated = text;
  if (place.key != kNone) {
    const Line& line = lines[place.key];
    const auto kv = keyValue(std::string_view(text.data() + line.begin, line.end - line.begin));
    updated.replace(line.begin, line.end - line.begin, std::string(kv->key) + "=" + value);
  } else if (place.header != kNone) {
    const Line& after = lines[place.lastKey != kNone ? place.lastKey : place.header];
    if (const std::string ending = endingOf(text, after); !ending.empty())
      updated.insert(after.next, key + "=" + value + ending);
    else
      updated.insert(after.next, eol + key + "=" + value);
  } else {
    if (!updated.empty() && updated.back() != '\n') updated += eol;
    updated += "[" + section + "]" + eol + key + "=" + value + eol;
  }
  return updated;
}

// ---- files -------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

bool writeAllAt(int fd, const std::string& bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::string parentDirectory(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// A symbolic link stays a link: the write goes to the file it ends at, which may not
// exist yet.
std::optional<std::string> finalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : parentDirectory(path) + "/" + target;
  }
  return std::nullopt;
}

mode_t creationMode() {
  // Only the window thread creates files, so reading the mask this way races with nothing.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The folder would not take a temporary file, but the file itself may be writable.
bool rewriteInPlace(const std::string& target, const std::string& bytes, const std::string& original) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAllAt(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
  if (!ok) {
    // Put the old text back as far as the disk allows.
    writeAllAt(fd, original, 0);
    [[maybe_unused]] const int restored = ftruncate(fd, static_cast<off_t>(original.size()));
  }
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// ".default.ini.XXXXXX" as mkostemp fills it in.
bool isTemporaryName(const std::string& name, const std::string& fileName) {
  const std::string prefix = "." + fileName + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// A save killed between creating its temporary file and renaming it leaves the temporary
// behind. Each save holds a lock on its own while it writes, so one whose lock can be had is
// nobody's any more.
void removeStaleTemporaries(const std::string& folder, const std::string& fileName) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name, fileName)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino &&
        opened.st_dev == st.st_dev)
      (void)::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// A temporary file of our own beside the target, locked for as long as it is written. Another
// save's clean-up may take it between its creation and the lock; then it is made afresh.
int createTemporary(std::string& temp, const std::string& target) {
  const std::string pattern = parentDirectory(target) + "/." + std::filesystem::path(target).filename().string() + ".XXXXXX";
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = pattern;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened {}, named {};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 && lstat(temp.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// A temporary file beside the target, flushed, then renamed over it: a crash or a full
// disk leaves either the old file or the new one, never a part of either.
bool replaceFile(const std::string& target, const std::string& bytes, const struct stat* existing,
                 const std::string& original) {
  removeStaleTemporaries(parentDirectory(target), std::filesystem::path(target).filename().string());
  std::string temp;
  const int fd = createTemporary(temp, target);
  if (fd < 0) {
    if (existing && (errno == EACCES || errno == EPERM || errno == EROFS))
      return rewriteInPlace(target, bytes, original);
    return false;
  }
  bool ok = writeAllAt(fd, bytes, 0);
  if (existing) {
    // Root writing a user's file must not hand it over to root; failing that is no error.
    const bool sameOwner = fchown(fd, existing->st_uid, existing->st_gid) == 0;
    (void)sameOwner;
    ok = ok && fchmod(fd, existing->st_mode & 07777) == 0;
  } else {
    ok = ok && fchmod(fd, creationMode()) == 0;
  }
  ok = ok && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const int dir = ::open(parentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::int32_t> parseInteger(const std::string& text) {
  std::uint64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (std::size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // Eight hex digits fill the 32 bits, sign included, as the Windows tool reads them.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i >= text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 2147483648u) return std::nullopt;
  }
  if (!negative && value > 2147483647u) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

}  // namespace

std::string settingsPath() {
  if (!pathOverride().empty()) return pathOverride();
  return activeSettingsLocation().path;
}

void setSettingsPathForTesting(const std::string& path) { pathOverride() = path; }

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const std::optional<std::string> text = readFile(path_);
  if (!text) return defaultValue;
  const std::optional<std::string_view> value = storedValue(*text, platform::utf8ToGbk(section), platform::utf8ToGbk(key));
  if (!value) return defaultValue;
  return platform::gbkToUtf8(std::string(*value));
}

std::int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                                  std::int32_t defaultValue) const {
  return parseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  WriteStrings({{section, key, value}});
}

void IniFile::WriteStrings(const std::vector<IniEntry>& entries) {
  const std::optional<std::string> target = finalTarget(path_);
  if (!target) throw IniWriteError(path_);
  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw IniWriteError(path_);
  std::string original;
  if (exists) {
    // Every other line is carried over, so a file that cannot be read cannot be written.
    std::optional<std::string> text = readFile(*target);
    if (!text) throw IniWriteError(path_);
    original = std::move(*text);
  }
  std::string updated = original;
  for (const IniEntry& entry : entries) {
    const std::string section = platform::utf8ToGbk(entry.section), key = platform::utf8ToGbk(entry.key);
    // A line break would make lines of its own, even a section: the value stays on its line.
    std::string text = entry.value;
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const std::string value = platform::utf8ToGbk(text);
    // A value read and written back unedited keeps its bytes: those that are no GBK read as
    // U+FFFD and would come back as '?'.
    if (const auto stored = storedValue(updated, section, key);
        stored && *stored != value && platform::gbkToUtf8(std::string(*stored)) == text)
      continue;
    updated = withValue(updated, section, key, value);
  }
  if (!replaceFile(*target, updated, exists ? &st : nullptr, original)) throw IniWriteError(path_);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::int32_t ReadAutoInterval() { return IniFile().ReadInteger("Auto", "blank", 0); }

}  // namespace settings
