// Saving a whole file so that a failure leaves no part of it: a temporary file beside the
// target, flushed to the disk, then renamed over it; and a file written line by line that a
// full disk leaves with its last whole line.
#pragma once

#include <string>

namespace platform {

// Writes `bytes` to `path`. Empty when done; otherwise why not, in the operator's words
// ("磁盘已满", "没有写入权限"), and nothing was written: the target is as it was and no
// temporary file is left.
std::string saveFileWhole(const std::string& path, const std::string& bytes);

// The operator's words for an errno of a file operation.
std::string fileErrorText(int error);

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
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  long long size_ = 0;
};

}  // namespace platform
