// A connection for the fuzz targets: the input arrives in pieces chosen by
// the fuzzer, with pauses between some of them, and then ends. Nothing
// sleeps: a read that would wait past its deadline returns the deadline
// error at once, so the key decoder's short waits cost no time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "conn.h"

namespace vantrel::fuzz {

// A small, fixed generator, so that one input always runs the same way.
class Steps {
 public:
  explicit Steps(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next(uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return bound == 0 ? 0 : state_ % bound;
  }

 private:
  uint32_t state_;
};

class FuzzConn : public Conn {
 public:
  // An empty piece is a pause: a read with a deadline returns the deadline
  // error there; a read without one goes on with the next piece.
  explicit FuzzConn(std::deque<std::string> pieces) : pieces_(std::move(pieces)) {}

  // Cuts the stream into pieces of 1 to 16 bytes; with pauses set, about
  // one piece in four is followed by a pause.
  static std::deque<std::string> cut(std::string_view stream, uint32_t seed, bool pauses) {
    Steps steps(seed);
    std::deque<std::string> pieces;
    while (!stream.empty()) {
      std::size_t n = std::min<std::size_t>(stream.size(), 1 + steps.next(16));
      pieces.emplace_back(stream.substr(0, n));
      stream.remove_prefix(n);
      if (pauses && steps.next(4) == 0) pieces.emplace_back();
    }
    return pieces;
  }

  IoResult Read(std::span<char> buf) override {
    while (!pieces_.empty()) {
      std::string& p = pieces_.front();
      if (p.empty()) {
        pieces_.pop_front();
        if (hasDeadline(rdl_)) return {0, Error::deadline()};
        continue;
      }
      std::size_t n = std::min(buf.size(), p.size());
      std::copy_n(p.data(), n, buf.data());
      p.erase(0, n);
      if (p.empty()) pieces_.pop_front();
      return {n, {}};
    }
    if (hasDeadline(rdl_)) return {0, Error::deadline()};
    return {0, Error::endOfInput()};
  }

  IoResult Write(std::string_view data) override {
    written += data;
    return {data.size(), {}};
  }
  Error Close() override { return {}; }
  Addr LocalAddr() const override { return {"fuzz", "local"}; }
  Addr RemoteAddr() const override { return {"fuzz", "remote"}; }
  Error SetDeadline(Deadline t) override { return SetReadDeadline(t); }
  Error SetReadDeadline(Deadline t) override {
    rdl_ = t;
    return {};
  }
  Error SetWriteDeadline(Deadline) override { return {}; }

  std::string written;

 private:
  std::deque<std::string> pieces_;
  Deadline rdl_{};
};

// Stops the run the way the sanitizers do, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace vantrel::fuzz
