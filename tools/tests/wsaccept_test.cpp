/*
 * Tests the handshake helpers: SHA-1 against known digests of inputs needing one, two and many
 * blocks, base64 encoding for every remainder length, strict base64 decoding, and the accept value
 * for the protocol's example key.
 */
#include "wsaccept.h"

#include <gtest/gtest.h>

#include <string>

namespace bbshost {
namespace {

// Lowercase hex, high nibble first, so a 20-byte digest gives 40 characters.
std::string hex(const std::array<uint8_t, 20>& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(WsAccept, Sha1KnownDigests) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha1(c.in)), c.want) << "input of " << c.in.size() << " bytes";
  }
}

TEST(WsAccept, Base64Padding) {
  // Lengths 0 to 6 cover all three remainders twice; the last pair checks that bytes above 0x7F
  // encode as unsigned values.
  const char* cases[][2] = {{"", ""},          {"f", "Zg=="},     {"fo", "Zm8="},
                            {"foo", "Zm9v"},   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(base64(c[0]), c[1]) << "input " << c[0];
}

TEST(WsAccept, Base64DecodeTakesCanonicalTextOnly) {
  const char* good[][2] = {{"", ""},         {"Zg==", "f"},       {"Zm8=", "fo"},
                           {"Zm9v", "foo"},  {"Zm9vYmE=", "fooba"}, {"//4=", "\xff\xfe"}};
  for (const auto& c : good) EXPECT_EQ(base64Decode(c[0]), std::string(c[1])) << c[0];
  // Each is refused for one reason: a wrong length, spare bits set ('Zh==', 'Zm9='), '=' before
  // the final padding, padding in a non-final quad, or a character outside the alphabet.
  const char* bad[] = {"Zg",   "Zg=",  "Zh==", "Zm9=", "Z===", "=Zg=",
                       "Zg==Zg==", "Zm 9", "Zm9v\n", "Zm-v"};
  for (const char* b : bad) EXPECT_FALSE(base64Decode(b).has_value()) << b;
}

TEST(WsAccept, MatchesTheProtocolsOwnExample) {
  EXPECT_EQ(websocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace bbshost
