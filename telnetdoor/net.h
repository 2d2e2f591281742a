// The companion's sockets and waits, one file per platform: descriptors
// on Linux, Winsock sockets on Windows. Handles are numbers here so that
// no system header reaches the shared code.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ipaddress.h"

namespace telnetdoor {

using handle_t = std::uint64_t;
inline constexpr handle_t kNoHandle = ~handle_t{0};

// Starts the platform's sockets (WSAStartup) and keeps a write to a closed
// peer from killing the process (SIGPIPE).
vantrel::Error netStartup();

// A socket the companion made itself (the remote board's): closed when it
// goes. The caller's socket belongs to the BBS and is never held in one.
class ownedSocket {
 public:
  ownedSocket() = default;
  explicit ownedSocket(handle_t h) : h_(h) {}
  ~ownedSocket() { reset(); }
  ownedSocket(ownedSocket&& o) noexcept : h_(o.h_) { o.h_ = kNoHandle; }
  ownedSocket& operator=(ownedSocket&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = kNoHandle;
    }
    return *this;
  }
  ownedSocket(const ownedSocket&) = delete;
  ownedSocket& operator=(const ownedSocket&) = delete;

  handle_t get() const { return h_; }
  void reset();

 private:
  handle_t h_ = kNoHandle;
};

// One address to try: the system's socket address as bytes, the same
// address and port as numbers (what the destination policy judges), and
// its text.
struct endpoint {
  std::string sockaddr;
  std::string text;  // "127.0.0.1:23", "[::1]:23"
  ipAddress ip;
  std::uint16_t port = 0;
};

// Looks a host up; tests put their own in place of the real one.
using resolver = std::function<vantrel::Result<std::vector<endpoint>>(const std::string& host,
                                                                      std::uint16_t port)>;
// getaddrinfo: every IPv4 and IPv6 address of the host, in the system's
// order. Fails with "no such host" when the name is unknown.
vantrel::Result<std::vector<endpoint>> resolveHost(const std::string& host, std::uint16_t port);

// A non-blocking socket with its connect to ep started. A refusal that the
// system reports at once is the error.
vantrel::Result<ownedSocket> startConnect(const endpoint& ep);
// Once the socket waits no longer: the connect's outcome ("connection
// refused", ...).
vantrel::Error connectOutcome(handle_t s);

// What a failed connect's system error means, so that the caller reads a
// short English text of ours rather than the system's (which may be in
// another language, or too long for one line).
enum class connectFailureKind { refused, unreachable, timedOut, other };
connectFailureKind classifyConnectError(const vantrel::Error& err);

// What a wait asks of a handle and what it found.
struct waitItem {
  handle_t h = kNoHandle;
  bool wantRead = false;
  bool wantWrite = false;
  // A side that is not read still ends the call when it hangs up.
  bool wantHangUp = false;
  // The outcome of a connect started on h: it shows as writable.
  bool wantConnect = false;
  bool readable = false;  // data, end of input or an error: a read will tell
  bool writable = false;
  bool hungUp = false;  // the peer closed or reset, or the handle failed
};
// Waits until an item is ready or timeoutMs passes (-1: no limit). An
// interruption returns with nothing ready. An item that asks nothing is
// left out of the wait: its peer's hang-up does not wake it.
vantrel::Error waitAny(std::span<waitItem> items, int timeoutMs);

// One read or write that never waits.
enum class ioState { done, wouldBlock, closed, failed };
struct ioStep {
  std::size_t n = 0;
  ioState state = ioState::done;
  vantrel::Error err;  // for failed
};
ioStep readSome(handle_t h, std::span<char> buf);
ioStep writeSome(handle_t h, std::string_view data);

// Switches non-blocking mode; returns whether it was on before.
vantrel::Result<bool> setNonBlocking(handle_t h, bool on);
// True when the handle is an open socket.
bool isSocket(handle_t h);
// Half-closes our sending side, so that the peer reads the end at once.
void shutdownSend(handle_t h);

}  // namespace telnetdoor
