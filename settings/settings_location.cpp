// The choice between default.ini beside the program and the user's configuration folder, and
// the one-time copy of the program's default.ini into the latter.
#include "settings/settings_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace settings {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "default.ini";
constexpr std::string_view kFolderName = "capctl-commtest";

// Folders a package manager fills; their files are replaced and removed with the package.
constexpr std::array<std::string_view, 8> kSystemProgramFolders = {
    "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
    "/bin",     "/sbin",     "/usr/games",     "/usr/local/games",
};

std::string withoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool isSystemProgramFolder(const std::string& dir) {
  const std::string normal = withoutTrailingSlash(fs::path(dir).lexically_normal().string());
  for (std::string_view system : kSystemProgramFolders)
    if (normal == system) return true;
  return false;
}

std::string joined(const std::string& dir, std::string_view name) {
  return dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

std::string failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

std::string getEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool mayWriteHere(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A folder also needs search permission before a file in it can be created or replaced.
  const int mode = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  return ::access(path.c_str(), mode) == 0;
}

// Each missing folder on the way, made only for the user, as the XDG rules ask.
std::optional<std::string> makeFolders(const fs::path& dir) {
  fs::path built;
  for (const fs::path& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return failure("cannot create the folder", built.string(), error == EEXIST ? ENOTDIR : error);
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

// The seed's bytes; nothing when there is no seed, an error number when it cannot be read.
struct SeedBytes {
  bool exists = false;
  int error = 0;
  std::string bytes;
};

SeedBytes readSeed(const std::string& path) {
  SeedBytes seed;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) seed.error = errno;
    return seed;
  }
  seed.exists = true;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      seed.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      seed.error = errno;
      break;
    }
  }
  ::close(fd);
  return seed;
}

mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The copy is written to a temporary file and linked into place, so the target appears whole
// or not at all, and a second copy of the tool starting at the same moment cannot overwrite
// what the first one put there.
std::optional<std::string> copyInto(const std::string& target, const std::string& bytes) {
  const fs::path targetPath(target);
  std::string temp = (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failure("cannot create a file in", targetPath.parent_path().string(), errno);
  bool ok = writeAll(fd, bytes) && ::fchmod(fd, creationMode()) == 0 && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    error = errno;
  }
  ::unlink(temp.c_str());
  if (!ok) return failure("cannot write", target, error);
  return std::nullopt;
}

struct Active {
  SettingsLocation location;
  std::optional<std::string> problem;
};

const Active& active() {
  static const Active state = [] {
    Active a;
    a.location = locateSettings();
    a.problem = prepareSettingsFile(a.location);
    return a;
  }();
  return state;
}

// The tool's folder under the configuration home; empty without an absolute home.
std::string configFolder(const SettingsEnvironment& environment) {
  std::string configHome = environment.xdgConfigHome;
  if (configHome.empty() || configHome.front() != '/') {
    // A relative home would put the settings wherever the program was started from.
    if (environment.home.empty() || environment.home.front() != '/') return "";
    configHome = joined(environment.home, ".config");
  }
  return joined(withoutTrailingSlash(configHome), kFolderName);
}

SettingsEnvironment processEnvironment() {
  SettingsEnvironment environment{getEnvironment("XDG_CONFIG_HOME"), getEnvironment("HOME")};
  if (environment.home.empty() || environment.home.front() != '/') {
    environment.home.clear();
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) environment.home = user->pw_dir;
  }
  return environment;
}

}  // namespace

SettingsLocation locateSettings(const std::string& programDir, const WriteProbe& mayWrite,
                                const SettingsEnvironment& environment) {
  const std::string beside = joined(programDir, kFileName);
  if (!isSystemProgramFolder(programDir) && (mayWrite(programDir) || mayWrite(beside))) return {beside, ""};

  const std::string folder = configFolder(environment);
  if (folder.empty()) return {beside, ""};
  return {joined(folder, kFileName), beside};
}

SettingsLocation locateSettings() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {std::string(kFileName), ""};
  return locateSettings(exe.parent_path().string(), mayWriteHere, processEnvironment());
}

std::string userConfigFolder() { return configFolder(processEnvironment()); }

std::optional<std::string> makeSettingsFolders(const std::string& dir) { return makeFolders(dir); }

std::optional<std::string> prepareSettingsFile(const SettingsLocation& location) {
  if (location.seed.empty()) return std::nullopt;
  if (auto problem = makeFolders(fs::path(location.path).parent_path())) return problem;
  struct stat st {};
  if (::lstat(location.path.c_str(), &st) == 0) return std::nullopt;
  if (errno != ENOENT) return failure("cannot look at", location.path, errno);
  const SeedBytes seed = readSeed(location.seed);
  if (seed.error != 0) return failure("cannot read", location.seed, seed.error);
  if (!seed.exists) return std::nullopt;
  return copyInto(location.path, seed.bytes);
}

const SettingsLocation& activeSettingsLocation() { return active().location; }

const std::optional<std::string>& activeSettingsProblem() { return active().problem; }

}  // namespace settings
