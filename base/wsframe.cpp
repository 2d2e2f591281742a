/*
 * Builds WebSocket frames: wsFrameHeader writes the first byte and the shortest length form, and
 * wsEncodeFrame adds the payload, or the key and the XOR-masked payload.
 */
#include "wsframe.h"

namespace vantrel {

std::string wsFrameHeader(unsigned char first, std::uint64_t length, bool masked) {
  std::string h(1, static_cast<char>(first));
  const unsigned char maskBit = masked ? 0x80 : 0;
  // Below 126 the length fits in the second byte; code 126 means a 16-bit length follows and 127 a
  // 64-bit one, big-endian.
  if (length < 126) {
    h += static_cast<char>(maskBit | length);
  } else if (length <= 0xFFFF) {
    h += static_cast<char>(maskBit | 126);
    // For example, 300 gives 0x7e, then 0x01 and 0x2c.
    for (int shift = 8; shift >= 0; shift -= 8) h += static_cast<char>(length >> shift);
  } else {
    h += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) h += static_cast<char>(length >> shift);
  }
  return h;
}

std::string wsEncodeFrame(unsigned char first, std::string_view payload, std::string_view maskKey) {
  const bool masked = !maskKey.empty();
  std::string f = wsFrameHeader(first, payload.size(), masked);
  if (!masked) return f.append(payload);
  // Only the first four key bytes are written, and the mask below indexes i % 4.
  f.append(maskKey.substr(0, 4));
  f.reserve(f.size() + payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ maskKey[i % 4]);
  return f;
}

}  // namespace vantrel
