// Whole-file and line-by-line writes that leave nothing half written behind.
#include "platform/file_writing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Writes files whole or line by line through one loop that carries on after short or interrupted
// writes. writeWholeFile prepares a temporary and renames it over the target, while LineFile keeps
// a descriptor open and counts the bytes of its finished lines, so a failed append can be cut
// back. Failure reasons travel in errno, and writeFailureReason words them.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = ENOSPC;
      return false;
    }
  }
  return true;
}

// Keeps the first failure's errno over what the clean-up does.
struct SavedErrno {
  int value = errno;
  ~SavedErrno() { errno = value; }
};

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The umask can only be read by setting it, hence the second call that puts it back. A mask of 022
// gives 0644.
mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string writeFailureReason(int error) {
  switch (error) {
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出磁盘配额";
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "文件系统只读";
    case ENOENT: return "文件夹不存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EFBIG: return "文件太大";
    case ENAMETOOLONG: return "文件名太长";
    case EIO: return "读写出错";
    default: return std::string("写入失败（") + std::strerror(error) + "）";
  }
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // The temporary shares the target's folder because rename cannot cross file systems.
  std::string temp = folderOf(path) + "/.capctl-save-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0 && exists && errno == EACCES) {
    // A file that may be written in a folder that may not: written in place, as before.
    const int direct = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (direct < 0) return false;
    const bool ok = writeAll(direct, bytes.data(), bytes.size()) && ::fsync(direct) == 0;
    const SavedErrno saved;
    return ::close(direct) == 0 && ok;
  }
  if (fd < 0) return false;
  // The chain stops at the first failure, so errno names that step. The flush comes before the
  // rename, so the new name never stands for unflushed data.
  bool ok = ::fchmod(fd, exists ? existing.st_mode & 07777 : creationMode()) == 0 && writeAll(fd, bytes.data(), bytes.size()) &&
            ::fsync(fd) == 0;
  if (!ok) {
    const SavedErrno saved;
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  ok = ::close(fd) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const SavedErrno saved;
    ::unlink(temp.c_str());
  }
  return ok;
}

LineFile::~LineFile() { close(); }

bool LineFile::create(const std::string& path) {
  close();
  // O_EXCL refuses an existing file. O_APPEND puts the next write at the real end after append has
  // cut the file back; a plain offset would leave a hole.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  path_ = path;
  size_ = 0;
  return true;
}

bool LineFile::append(const std::string& line) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (writeAll(fd_, line.data(), line.size())) {
    size_ += static_cast<long long>(line.size());
    return true;
  }
  const SavedErrno saved;
  // With 120 bytes of whole lines and 30 of a 50-byte line written, this cuts back to 120.
  [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
  return false;
}

void LineFile::remove() {
  // A file already closed is left on disk.
  if (fd_ < 0) return;
  close();
  ::unlink(path_.c_str());
}

void LineFile::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
