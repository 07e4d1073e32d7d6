// Saving a whole file so that a failure leaves no part of it: a temporary file beside the
// target, flushed to the disk, then renamed over it.
#pragma once

#include <string>

namespace platform {

// Writes `bytes` to `path`. Empty when done; otherwise why not, in the operator's words
// ("磁盘已满", "没有写入权限"), and nothing was written: the target is as it was and no
// temporary file is left.
std::string saveFileWhole(const std::string& path, const std::string& bytes);

// The operator's words for an errno of a file operation.
std::string fileErrorText(int error);

}  // namespace platform
