// A connected TCP pair on 127.0.0.1 for the transport tests: the door's end,
// handed to the door by its handle number as the BBS does, and the peer's
// end that the test drives as the caller. Both ends are closed by the
// destructor unless the test closed them first. loopback_posix.cpp and
// loopback_windows.cpp implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::test {

class Loopback {
 public:
  Loopback();  // records a test failure when the pair cannot be made
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  bool ok() const { return door_ != kNone && peer_ != kNone; }
  uint32_t door() const { return static_cast<uint32_t>(door_); }
  // "127.0.0.1:port" of each end.
  std::string doorAddr() const;
  std::string peerAddr() const;

  // Sends all of data from the peer (blocking).
  void peerSend(std::string_view data);
  // Up to n bytes from the peer's end: returns when n have come, the
  // connection ends, or `limit` passes with nothing more arriving.
  std::string peerRecv(std::size_t n, std::chrono::milliseconds limit);
  // An orderly close of the peer's end (FIN).
  void peerClose();
  // Closes the peer's end with SO_LINGER 0, which sends a reset.
  void peerReset();
  // Closes the door's end, for tests that are done with it.
  void closeDoor();

  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

 private:
  std::uint64_t door_ = kNone;
  std::uint64_t peer_ = kNone;
};

}  // namespace vantrel::test
