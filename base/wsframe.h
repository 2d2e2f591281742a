// Encoding one WebSocket frame (RFC 6455), shared by the bridge, the BBS
// host and the tests that play a browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The header of a frame whose first byte (FIN, reserved bits, opcode) is
// `first`, with the payload length in its shortest form; with `masked` the
// mask bit is set (the four key bytes are not part of it).
std::string wsFrameHeader(unsigned char first, std::uint64_t length, bool masked);

// A whole frame: unmasked as a server sends it when `maskKey` is empty,
// else masked with `maskKey`, which then holds exactly four bytes, as a
// client must send it.
std::string wsEncodeFrame(unsigned char first, std::string_view payload, std::string_view maskKey = {});

}  // namespace vantrel
