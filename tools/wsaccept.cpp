/*
 * Computes the WebSocket accept value using its own SHA-1 and base64 code. sha1 pads the message
 * and feeds each 64-byte block through sha1Block, which updates a five-word state. base64 and
 * base64Decode convert between bytes and padded text, and the decoder accepts only the canonical
 * form. validWebSocketKey and websocketAccept combine these for the handshake.
 */
#include "wsaccept.h"

namespace bbshost {

namespace {

// n must be 1 to 31, since a shift by 32 would be undefined; callers pass 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into h: big-endian words are expanded to 80, run through four 20-step
// rounds with their own function and constant, and the working values are added back.
void sha1Block(uint32_t h[5], const unsigned char* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
           uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
  }
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d, d = c, c = rotl(b, 30), b = a, a = t;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

std::array<uint8_t, 20> sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string msg(data);
  uint64_t bits = uint64_t(data.size()) * 8;
  // Padding is 0x80, then zeros up to 56 mod 64, then the bit length big-endian; 'abc' becomes one
  // 64-byte block and a 56-byte input becomes two.
  msg += '\x80';
  while (msg.size() % 64 != 56) msg += '\0';
  for (int i = 7; i >= 0; --i) msg += static_cast<char>(bits >> (8 * i));
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    sha1Block(h, reinterpret_cast<const unsigned char*>(msg.data() + off));
  }
  std::array<uint8_t, 20> out;
  // Each state word is written big-endian, so byte 5 is bits 23-16 of h[1].
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four six-bit digits; the uint8_t casts keep negative
  // chars from spreading sign bits.
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One or two leftover bytes give two or three digits plus padding; 'f' (0x66) yields 'Z', 'g',
  // '=', '='.
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::string_view quad = text.substr(i, 4);
    int pad = 0;
    // Only the final quad may end in '='; a '=' anywhere else reaches value() and fails.
    if (last && quad[3] == '=') pad = quad[2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) {
      int d = j < 4 - pad ? value(quad[j]) : 0;
      if (d < 0) return std::nullopt;
      v = v << 6 | uint32_t(d);
    }
    // Padding leaves spare bits that canonical text keeps at zero.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    // Emits bits 23-16, 15-8 and 7-0 in turn, dropping one byte per padding character.
    for (int j = 0; j < 3 - pad; ++j) out += static_cast<char>(v >> (16 - 8 * j));
  }
  return out;
}

bool validWebSocketKey(std::string_view key) {
  auto bytes = base64Decode(key);
  return bytes && bytes->size() == 16;
}

std::string websocketAccept(std::string_view key) {
  // The key text itself is hashed with the GUID appended, not its decoded bytes.
  auto digest = sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace bbshost
