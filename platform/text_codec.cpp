// GBK to and from UTF-8 through iconv, replacing what does not convert.
#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {

// The bytes of the UTF-8 character at `in` that iconv refused: its lead byte and the
// continuation bytes that follow, never more than the lead byte announces.
std::size_t utf8CharacterLength(const char* in, std::size_t left) {
  const auto lead = static_cast<unsigned char>(in[0]);
  std::size_t announced = 1;
  if (lead >= 0xF0 && lead <= 0xF4) announced = 4;
  else if (lead >= 0xE0 && lead <= 0xEF) announced = 3;
  else if (lead >= 0xC2 && lead <= 0xDF) announced = 2;
  std::size_t length = 1;
  while (length < announced && length < left && (static_cast<unsigned char>(in[length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

std::string convert(const std::string& input, const char* to, const char* from, bool fromUtf8,
                    const std::string& replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return input;
  std::string out;
  out.reserve(input.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or a truncated sequence at the end: skip it and mark the spot.
    std::size_t skip = 1;
    if (fromUtf8) skip = utf8CharacterLength(in, inLeft);
    in += skip;
    inLeft -= skip;
    out += replacement;
  }
  iconv_close(cd);
  return out;
}

bool isAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string gbkToUtf8(const std::string& gbk) {
  if (isAscii(gbk)) return gbk;
  return convert(gbk, "UTF-8", "GBK", false, "\xEF\xBF\xBD");
}

std::string utf8ToGbk(const std::string& utf8) {
  if (isAscii(utf8)) return utf8;
  return convert(utf8, "GBK", "UTF-8", true, "?");
}

std::string escapeControlCharacters(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else if (byte < 0x20 || byte == 0x7F) out += std::string("\\x") + digits[byte >> 4] + digits[byte & 0x0F];
    else out += c;
  }
  return out;
}

}  // namespace platform
