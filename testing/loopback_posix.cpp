// The loopback pair of the tests on this platform (see loopback.h).
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>


namespace vantrel::test {

namespace {

// Gives "?" when getsockname fails, for instance on an end that is already closed.
std::string addrText(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  // sin_port is in network byte order, so ntohs gives the port number people read.
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

std::string Loopback::doorAddr() const { return addrText(static_cast<int>(door_)); }
std::string Loopback::peerAddr() const { return addrText(static_cast<int>(peer_)); }

void Loopback::peerSend(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send on a connection the other side dropped fail with EPIPE rather than
    // raise SIGPIPE, which would end the test program. A partial send just drops the sent prefix
    // and loops.
    ssize_t n = send(static_cast<int>(peer_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ADD_FAILURE() << "peer send: " << std::strerror(errno);
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Loopback::peerRecv(std::size_t n, std::chrono::milliseconds limit) {
  std::string got;
  std::string chunk(65536, '\0');
  while (got.size() < n) {
    pollfd p{static_cast<int>(peer_), POLLIN, 0};
    // The limit counts per wait, not in total: each poll may wait the full limit, so trickling
    // data can stretch the call. A timeout or poll error ends the loop with what came so far.
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) break;
    // Asks for no more than is still wanted, so bytes past n stay queued for the next peerRecv.
    ssize_t r = recv(static_cast<int>(peer_), chunk.data(), std::min(chunk.size(), n - got.size()), 0);
    // r == 0 is the other side's orderly close; r < 0 is an error. Either way the partial result
    // is returned.
    if (r <= 0) break;
    got.append(chunk, 0, static_cast<std::size_t>(r));
  }
  return got;
}

void Loopback::peerClose() {
  // The kNone guard lets a test close first and the destructor close again without touching a
  // reused descriptor.
  if (peer_ == kNone) return;
  close(static_cast<int>(peer_));
  peer_ = kNone;
}

void Loopback::peerReset() {
  if (peer_ == kNone) return;
  // Linger on with a zero timeout makes close drop unsent data and send a reset. peerClose then
  // marks the end as kNone.
  linger l{1, 0};
  setsockopt(static_cast<int>(peer_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  peerClose();
}

void Loopback::closeDoor() {
  if (door_ == kNone) return;
  close(static_cast<int>(door_));
  door_ = kNone;
}

}  // namespace vantrel::test
