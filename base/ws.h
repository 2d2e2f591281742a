// The server side of WebSocket framing (RFC 6455) over another connection:
// frames in, a byte stream out; every write one binary frame.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "conn.h"

namespace vantrel {

class wsBridge : public Conn {
 public:
  wsBridge(Conn& raw, bool server) : raw_(raw), server_(server) {}

  IoResult Read(std::span<char> buf) override;
  IoResult Write(std::string_view data) override;
  Error Close() override { return raw_.Close(); }
  Addr LocalAddr() const override { return raw_.LocalAddr(); }
  Addr RemoteAddr() const override { return raw_.RemoteAddr(); }
  Error SetDeadline(Deadline t) override { return raw_.SetDeadline(t); }
  Error SetReadDeadline(Deadline t) override { return raw_.SetReadDeadline(t); }
  Error SetWriteDeadline(Deadline t) override { return raw_.SetWriteDeadline(t); }

 private:
  struct frame {
    std::string payload;
    int opcode = 0;
    Error err;
  };
  // Appends exactly n bytes to buf, taking carry_ first, then raw_.
  Error readFull(std::string& buf, std::size_t n);
  frame readFrame();
  Error writeFrame(int opcode, std::string_view payload);

  Conn& raw_;
  // The role the bridge plays. The door only ever plays the server, whose
  // frames go out unmasked, so nothing reads it yet.
  [[maybe_unused]] bool server_;
  std::string rbuf_;       // payload of the last data frame
  std::size_t rpos_ = 0;   // how much of rbuf_ has been delivered
  std::string carry_;      // bytes of a frame whose reading was cut off
  bool closed_ = false;    // the caller's close frame came: nothing follows it
};

std::unique_ptr<wsBridge> newWSBridge(Conn& raw, bool server);

}  // namespace vantrel
