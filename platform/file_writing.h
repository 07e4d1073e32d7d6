// Files written whole or line by line, and why a write failed in the operator's words.
#pragma once

#include <string>

namespace platform {

// Why a write failed, in Chinese as the windows say it: 磁盘已满, 没有权限, ...
std::string writeFailureReason(int error);

// Writes `bytes` as the whole file at `path`, through a temporary beside it renamed over it
// once flushed, so that a refused write (a full disk) leaves the file as it was, or no file.
// A writable file in a folder that takes no new file is rewritten in place. False with errno
// set when refused.
bool writeWholeFile(const std::string& path, const std::string& bytes);

// A new file written a line at a time, each line handed to the system when append returns. A
// line the disk refuses is cut off again, so the file ends with the last whole line.
class LineFile {
 public:
  LineFile() = default;
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Creates the file, which must not exist yet; false with errno set.
  bool create(const std::string& path);
  // False with errno set; the file keeps the lines before.
  bool append(const std::string& line);
  // Closes it and deletes it.
  void remove();
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  long long size_ = 0;
};

}  // namespace platform
