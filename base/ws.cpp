#include "ws.h"

#include <algorithm>
#include <cstdint>

#include "wsframe.h"

namespace vantrel {

namespace {

// Frames with a larger declared length are refused before any memory is
// taken for them, so a caller cannot make the door allocate at will.
constexpr std::uint64_t kMaxFrame = 1 << 20;

constexpr int kOpContinuation = 0;
constexpr int kOpText = 1;
constexpr int kOpBinary = 2;
constexpr int kOpClose = 8;
constexpr int kOpPing = 9;
constexpr int kOpPong = 10;

std::uint64_t bigEndian(std::string_view bytes) {
  std::uint64_t v = 0;
  for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

}  // namespace

Error wsBridge::readFull(std::string& buf, std::size_t n) {
  const std::size_t start = buf.size();
  std::size_t got = std::min(n, carry_.size());
  buf.append(carry_, 0, got);
  carry_.erase(0, got);
  buf.resize(start + n);
  while (got < n) {
    IoResult r = raw_.Read(std::span<char>(buf.data() + start + got, n - got));
    got += r.n;
    if (!r.err.ok()) {
      buf.resize(start + got);
      return r.err;
    }
  }
  return {};
}

// A read that stops inside a frame (most often the key decoder's short
// deadline on a slow link) puts every byte of the frame taken so far back
// into carry_, so the next read parses the same frame from its start
// instead of from its middle.
wsBridge::frame wsBridge::readFrame() {
  std::string buf;
  auto cutOff = [&](Error err) {
    carry_.insert(0, buf);
    return frame{{}, 0, std::move(err)};
  };
  if (Error err = readFull(buf, 2); !err.ok()) return cutOff(err);
  const auto b0 = static_cast<unsigned char>(buf[0]);
  const auto b1 = static_cast<unsigned char>(buf[1]);
  std::uint64_t len = b1 & 0x7F;
  if (len == 126 || len == 127) {
    const std::size_t ext = len == 126 ? 2 : 8;
    if (Error err = readFull(buf, ext); !err.ok()) return cutOff(err);
    len = bigEndian(std::string_view(buf).substr(2, ext));
    if (len > kMaxFrame) return {{}, 0, Error::msg("websocket frame too large")};
  }
  const bool masked = (b1 & 0x80) != 0;
  const std::size_t keyAt = buf.size();
  if (masked) {
    if (Error err = readFull(buf, 4); !err.ok()) return cutOff(err);
  }
  const std::size_t payloadAt = buf.size();
  if (Error err = readFull(buf, static_cast<std::size_t>(len)); !err.ok()) return cutOff(err);
  frame f{buf.substr(payloadAt), b0 & 0x0F, {}};
  if (masked) {
    for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= buf[keyAt + i % 4];
  }
  return f;
}

// Data already taken from a frame is delivered before the next frame is
// read, so a close that follows data ends the input only after the data.
IoResult wsBridge::Read(std::span<char> buf) {
  while (rpos_ >= rbuf_.size()) {
    // The end stays the end: a key read after the caller's close (the pause
    // after a telnet door's run does not stop the list) must not wait for
    // frames that never come.
    if (closed_) return {0, Error::endOfInput()};
    frame f = readFrame();
    if (!f.err.ok()) return {0, f.err};
    switch (f.opcode) {
      case kOpContinuation:
      case kOpText:
      case kOpBinary:
        rbuf_ = std::move(f.payload);
        rpos_ = 0;
        break;
      case kOpClose:
        closed_ = true;
        return {0, Error::endOfInput()};
      case kOpPing:
        (void)writeFrame(kOpPong, f.payload);  // a lost pong is no reason to stop
        break;
      default:  // pong and the reserved opcodes
        break;
    }
  }
  const std::size_t n = std::min(buf.size(), rbuf_.size() - rpos_);
  std::copy_n(rbuf_.data() + rpos_, n, buf.data());
  rpos_ += n;
  return {n, {}};
}

IoResult wsBridge::Write(std::string_view data) {
  if (Error err = writeFrame(kOpBinary, data); !err.ok()) return {0, err};
  return {data.size(), {}};
}

// One unfragmented frame, FIN set and unmasked (the server's side), in one
// write of the raw connection: one frame leaves as one TCP segment where
// it fits in one.
Error wsBridge::writeFrame(int opcode, std::string_view payload) {
  return raw_.Write(wsEncodeFrame(static_cast<unsigned char>(0x80 | opcode), payload)).err;
}

std::unique_ptr<wsBridge> newWSBridge(Conn& raw, bool server) {
  return std::make_unique<wsBridge>(raw, server);
}

}  // namespace vantrel
