// The server side of WebSocket framing (RFC 6455) over another connection:
// frames in, a byte stream out; every write one binary frame.
#pragma once

#include <memory>
#include <string>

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
  Conn& raw_;
  bool server_;
  std::string rbuf_;   // payload of the last data frame not yet delivered
  std::string carry_;  // bytes of a frame whose reading was cut off
};

std::unique_ptr<wsBridge> newWSBridge(Conn& raw, bool server);

}  // namespace vantrel
