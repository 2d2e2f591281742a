/*
 * Tests for wsEncodeFrame and wsFrameHeader. Each case gives the expected header bytes and builds
 * the expected payload: plain, or 'a' XORed with the key byte at i % 4. It also checks that
 * wsFrameHeader plus the key equals the full header.
 */
#include "wsframe.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// Builds a string of an exact length, because literals holding NUL bytes would be cut short at the
// first zero.
std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

// Every length form at its edges, unmasked and masked: the header bytes in
// full, the payload after it unchanged or XORed with the key in turn.
TEST(WsEncodeFrame, HeaderAndPayloadAtEachLengthForm) {
  const std::string key = "\x01\x02\x03\x04";
  struct Case {
    const char* name;
    unsigned char first;
    std::size_t size;
    std::string key;
    std::string header;
  } cases[] = {
      {"empty", 0x82, 0, "", bytes("\x82\x00", 2)},
      {"short", 0x82, 3, "", "\x82\x03"},
      {"longest short", 0x82, 125, "", "\x82\x7d"},
      {"shortest 16-bit", 0x82, 126, "", bytes("\x82\x7e\x00\x7e", 4)},
      {"longest 16-bit", 0x82, 65535, "", "\x82\x7e\xff\xff"},
      {"shortest 64-bit", 0x82, 65536, "", bytes("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
      {"first byte as given", 0x01, 2, "", "\x01\x02"},
      {"masked empty", 0x88, 0, key, bytes("\x88\x80\x01\x02\x03\x04", 6)},
      {"masked short", 0x82, 5, key, "\x82\x85\x01\x02\x03\x04"},
      {"masked 16-bit", 0x82, 126, key, bytes("\x82\xfe\x00\x7e\x01\x02\x03\x04", 8)},
  };
  for (const Case& c : cases) {
    std::string payload(c.size, 'a');
    std::string want = c.header;
    for (std::size_t i = 0; i < c.size; ++i) want += c.key.empty() ? 'a' : static_cast<char>('a' ^ c.key[i % 4]);
    EXPECT_EQ(wsEncodeFrame(c.first, payload, c.key), want) << c.name;
    // wsFrameHeader omits the four key bytes, so appending the key must reproduce the full header
    // column.
    EXPECT_EQ(wsFrameHeader(c.first, c.size, !c.key.empty()) + c.key, c.header) << c.name;
  }
}

TEST(WsEncodeFrame, MaskRunsOverTheKeyInTurn) {
  // 'a' ^ 0x01, 'b' ^ 0x02, 'c' ^ 0x03 and 'd' ^ 0x04 all give 0x60. The fifth byte, 'e' (0x65),
  // wraps back to key byte 0x01 and gives 0x64.
  EXPECT_EQ(wsEncodeFrame(0x81, "abcde", "\x01\x02\x03\x04"), "\x81\x85\x01\x02\x03\x04\x60\x60\x60\x60\x64");
}

}  // namespace
}  // namespace vantrel
