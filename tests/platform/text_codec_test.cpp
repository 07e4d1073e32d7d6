// GBK and UTF-8 conversions.
#include "platform/text_codec.h"

#include <gtest/gtest.h>

TEST(TextCodec, ChineseRoundTrips) {
  const std::string gbk = "\xBC\xCC\xB5\xE7\xC6\xF7\xB7\xBD\xCA\xBD";  // 继电器方式
  EXPECT_EQ(platform::gbkToUtf8(gbk), "继电器方式");
  EXPECT_EQ(platform::utf8ToGbk("继电器方式"), gbk);
  EXPECT_EQ(platform::gbkToUtf8("COM1=" + gbk + "\r\n"), "COM1=继电器方式\r\n");
  EXPECT_EQ(platform::utf8ToGbk(""), "");
}

TEST(TextCodec, WhatDoesNotConvertIsMarked) {
  EXPECT_EQ(platform::gbkToUtf8("A\x81 B"), "A\xEF\xBF\xBD B");  // a lead byte without its trail
  EXPECT_EQ(platform::gbkToUtf8("A\xBC"), "A\xEF\xBF\xBD");      // cut off at the end
  EXPECT_EQ(platform::utf8ToGbk("x😀y"), "x?y");                  // no GBK code
  EXPECT_EQ(platform::utf8ToGbk("x\xE4" "Ay"), "x?Ay");              // broken UTF-8
}

// Arguments quoted in a one-line refusal: control characters written out, UTF-8 left alone.
TEST(EscapeControlCharacters, WritesOutWhatATerminalWouldObey) {
  const std::pair<std::string, std::string> rows[] = {
      {"COM1", "COM1"},
      {"a\nb", "a\\nb"},
      {"a\tb\r", "a\\tb\\r"},
      {"\x1B[2J", "\\x1B[2J"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x7F", "\\x7F"},
      {"C:\\port", "C:\\\\port"},
      {"/dev/串口", "/dev/串口"},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(platform::escapeControlCharacters(text), shown) << text;
}
