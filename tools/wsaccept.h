// The server's half of the WebSocket opening handshake (RFC 6455): the
// Sec-WebSocket-Accept value, with the SHA-1 and base64 it needs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bbshost {

std::array<uint8_t, 20> sha1(std::string_view data);
std::string base64(std::string_view bytes);
// base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
std::string websocketAccept(std::string_view key);

}  // namespace bbshost
