// The caller's connection as the BBS hands it over: an inherited socket
// (a Winsock handle on Windows, a file descriptor on Linux) that the door
// uses in non-blocking mode and never closes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "conn.h"

namespace vantrel {

// A text address whose network is "tcp", for an address that cannot be learnt.
Addr dummyAddr(std::string text);

class korvaneSocket : public Conn {
 public:
  IoResult Read(std::span<char> buf) override;
  IoResult Write(std::string_view data) override;
  Error Close() override { return {}; }  // the BBS owns the socket
  Addr LocalAddr() const override { return local_; }
  Addr RemoteAddr() const override { return remote_; }
  Error SetDeadline(Deadline t) override;
  Error SetReadDeadline(Deadline t) override;
  Error SetWriteDeadline(Deadline t) override;

  // Blocking and inheritable, before the telnet door runs.
  void PrepareChild();
  // Non-blocking again, after the telnet door has ended.
  void ResumeIO();
  // The raw handle (socket or descriptor number) as the dropfile gave it.
  uint32_t handle() const { return h_; }

 private:
  friend Result<std::unique_ptr<korvaneSocket>> openKorvaneSocket(uint32_t handle);
  explicit korvaneSocket(uint32_t h) : h_(h) {}

  // One locked call of the system's recv or send; recv gives end of input
  // for 0.
  IoResult recv(std::span<char> buf);
  IoResult send(std::string_view data);
  Deadline readDeadline();
  Deadline writeDeadline();
  Error setNonBlock(bool on);
  // getpeername says the caller's connection is gone.
  bool lostCarrier();
  // Sleeps until the socket is readable (writable) or `limit` has passed,
  // whichever comes first, so that a key is handled as soon as it arrives.
  void waitReady(bool forWrite, Clock::duration limit);
  // The call is to be tried again: would-block or interrupted.
  static bool isWouldBlock(const Error& err);

  uint32_t h_;
  std::mutex mu_;
  Deadline rdl_{};
  Deadline wdl_{};
  Addr local_;
  Addr remote_;
};

// Sets the inherited socket up for the door: TCP_NODELAY, inheritable,
// non-blocking. Fails for handle 0 and for a handle that is no socket.
Result<std::unique_ptr<korvaneSocket>> openKorvaneSocket(uint32_t handle);

}  // namespace vantrel
