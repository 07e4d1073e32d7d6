// GBK (code page 936) to and from UTF-8, through iconv.
#pragma once

#include <string>

namespace platform {

// Bytes that do not convert are kept as U+FFFD (reading) or '?' (writing).
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

}  // namespace platform
