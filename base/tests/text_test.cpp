#include "text.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Text, TrimSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\r\n\v\fx\f\v\n\r\t", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // U+00A0 and U+3000
      {"\xE2\x80\x8A x \xC2\x85", "x"},          // U+200A and U+0085
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},        // a byte-order mark is no space
      {" \xFF x ", "\xFF x"},                    // invalid UTF-8 stops trimming
      {" x \xC2", "x \xC2"},                     // a cut sequence at the end too
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},          // U+200B is not White_Space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpace(c.in), c.want) << "input: " << c.in;
  }
}

TEST(Text, Utf8RoundTrip) {
  for (char32_t c : {U'a', U'\u00E9', U'\u2500', U'\U0001F600'}) {
    std::string s;
    appendUtf8(s, c);
    Rune r = decodeRune(s, 0);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.value, c);
    EXPECT_EQ(r.size, s.size());
  }
  EXPECT_FALSE(decodeRune("\xC0\x80", 0).valid);  // overlong
  EXPECT_FALSE(decodeRune("\xED\xA0\x80", 0).valid);  // surrogate
}

}  // namespace
}  // namespace vantrel
