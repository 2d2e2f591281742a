// Byte-string helpers shared by the files, the screens and the launcher.
// Text is bytes; UTF-8 is decoded only where white space must be found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

struct Rune {
  char32_t value;     // U+FFFD for an invalid sequence
  std::size_t size;   // bytes taken, 1 for an invalid sequence
  bool valid;
};

// Decodes the UTF-8 sequence that starts at s[i] (i < s.size()).
Rune decodeRune(std::string_view s, std::size_t i);
// Appends the UTF-8 form of code point c.
void appendUtf8(std::string& out, char32_t c);
// Unicode White_Space: space, \t \n \v \f \r, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t c);
// Removes leading white space; an invalid UTF-8 sequence stops the trimming.
std::string_view trimLeftSpace(std::string_view s);
// Removes trailing white space; an invalid UTF-8 sequence stops the trimming.
std::string_view trimRightSpace(std::string_view s);
std::string_view trimSpace(std::string_view s);
// ASCII lower case; other bytes unchanged.
std::string lowerAscii(std::string_view s);

}  // namespace vantrel
