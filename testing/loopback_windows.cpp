// The loopback pair of the tests on this platform (see loopback.h).
#include "loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace vantrel::test {

namespace {

// One cast point from the shared uint64_t field back to the Winsock handle type.
SOCKET sockOf(std::uint64_t s) { return static_cast<SOCKET>(s); }

std::string addrText(SOCKET s) {
  sockaddr_in a{};
  int len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

std::string Loopback::doorAddr() const { return addrText(sockOf(door_)); }
std::string Loopback::peerAddr() const { return addrText(sockOf(peer_)); }

void Loopback::peerSend(std::string_view data) {
  while (!data.empty()) {
    // send takes an int length, so each call is capped at 1 << 20 = 1048576 bytes; a 3 MiB buffer
    // goes out in at least three calls. Windows has no SIGPIPE, so no flag is passed.
    int n = send(sockOf(peer_), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
    if (n == SOCKET_ERROR) {
      ADD_FAILURE() << "peer send: " << WSAGetLastError();
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Loopback::peerRecv(std::size_t n, std::chrono::milliseconds limit) {
  std::string got;
  std::string chunk(65536, '\0');
  while (got.size() < n) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sockOf(peer_), &set);
    // The limit is split into seconds and microseconds: 5000 ms gives {5, 0}, 1500 ms gives {1,
    // 500000}.
    timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    // Winsock ignores select's first argument. The set is rebuilt each pass because select
    // rewrites it. Zero (timeout) or SOCKET_ERROR ends the loop.
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) break;
    // Reads at most the bytes still wanted, so the rest stays queued; r == 0 means the other side
    // closed.
    int r = recv(sockOf(peer_), chunk.data(), static_cast<int>(std::min(chunk.size(), n - got.size())), 0);
    if (r <= 0) break;
    got.append(chunk, 0, static_cast<std::size_t>(r));
  }
  return got;
}

void Loopback::peerClose() {
  if (peer_ == kNone) return;
  closesocket(sockOf(peer_));
  peer_ = kNone;
}

void Loopback::peerReset() {
  if (peer_ == kNone) return;
  linger l{1, 0};
  // Winsock's setsockopt takes the option as a const char pointer. Zero linger makes closesocket
  // send a reset instead of an orderly close.
  setsockopt(sockOf(peer_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  peerClose();
}

// Guarded by kNone, so the destructor's call after a test's own closeDoor does nothing.
void Loopback::closeDoor() {
  if (door_ == kNone) return;
  closesocket(sockOf(door_));
  door_ = kNone;
}

}  // namespace vantrel::test
