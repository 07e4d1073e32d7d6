// Real files for tests: a file's bytes in and out, and a fresh folder removed with the test.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The whole file as it lies on disk; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Replaces the file's content with exactly these bytes (no newline translation).
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with its contents. Its path is
// empty when it could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
