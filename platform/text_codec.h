// GBK (code page 936) to and from UTF-8, through iconv.
#pragma once

#include <string>

namespace platform {

// Bytes that do not convert are kept as U+FFFD (reading) or '?' (writing).
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

// The text with its control characters written out ("\n", "\t", "\x1B", a backslash as
// "\\"), so that an argument quoted in a message keeps the message on one line and
// cannot steer the terminal. Bytes from 0x80 up are left as they are (UTF-8 text).
std::string escapeControlCharacters(const std::string& text);

}  // namespace platform
