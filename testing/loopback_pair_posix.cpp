// The loopback pair on Linux (see loopback_pair.h).
#include "loopback_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::test {

namespace {

// The errno text is taken before the closes, which may change errno. Only descriptors that exist
// (>= 0) are closed, so a failure leaves nothing open. The returned pair keeps kNone ends and a
// non-empty error.
LoopbackPair failed(const char* call, int listener, int peer) {
  const std::string text = std::string(call) + ": " + std::strerror(errno);
  if (listener >= 0) close(listener);
  if (peer >= 0) close(peer);
  LoopbackPair p;
  p.error = text;
  return p;
}

}  // namespace

LoopbackPair openLoopbackPair() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return failed("socket", -1, -1);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // a{} leaves the port 0, so bind takes a free port; getsockname writes that port back into a for
  // connect to use.
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return failed("loopback listener", listener, -1);
  }
  int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (peer < 0 || connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return failed("loopback connect", listener, peer);
  }
  // accept4 sets close-on-exec on the accepted end in the same call, matching the other two
  // sockets.
  int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (door < 0) return failed("loopback accept", listener, peer);
  // Only the two connected ends stay; the listener has done its one accept.
  close(listener);
  LoopbackPair p;
  p.door = static_cast<std::uint64_t>(door);
  p.peer = static_cast<std::uint64_t>(peer);
  return p;
}

}  // namespace vantrel::test
