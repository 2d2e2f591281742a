// The server's half of the WebSocket opening handshake (RFC 6455): the
// Sec-WebSocket-Accept value, with the SHA-1 and base64 it needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

std::array<uint8_t, 20> sha1(std::string_view data);
std::string base64(std::string_view bytes);
// The bytes of canonical padded base64 text, or nothing for any other text
// (a stray character, a wrong length or padding, non-zero spare bits).
std::optional<std::string> base64Decode(std::string_view text);
// A key as the protocol requires it: base64 of exactly 16 bytes.
bool validWebSocketKey(std::string_view key);
// base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
std::string websocketAccept(std::string_view key);

}  // namespace bbshost
