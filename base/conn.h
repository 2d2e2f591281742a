// The connection to the caller, as the session sees it. Three transports
// implement it: the local console, the BBS's inherited socket, and the
// WebSocket bridge laid over that socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace vantrel {

using Clock = std::chrono::steady_clock;
// An absolute point on the steady clock; the zero time (kNoDeadline) means none.
using Deadline = Clock::time_point;
inline constexpr Deadline kNoDeadline{};
inline bool hasDeadline(Deadline d) { return d != kNoDeadline; }

// The count of bytes moved and the error that stopped the call, if any.
struct IoResult {
  std::size_t n = 0;
  Error err;
};

// A network address: the name of its network and its text.
struct Addr {
  std::string network;
  std::string text;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Fills at most buf.size() bytes.
  virtual IoResult Read(std::span<char> buf) = 0;
  // Sends the whole buffer, or returns what was sent with the error.
  virtual IoResult Write(std::string_view data) = 0;
  virtual Error Close() = 0;
  virtual Addr LocalAddr() const = 0;
  virtual Addr RemoteAddr() const = 0;
  virtual Error SetDeadline(Deadline t) = 0;
  virtual Error SetReadDeadline(Deadline t) = 0;
  virtual Error SetWriteDeadline(Deadline t) = 0;
};

}  // namespace vantrel
