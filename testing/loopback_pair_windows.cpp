// The loopback pair on Windows (see loopback_pair.h).
#include "loopback_pair.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace vantrel::test {

namespace {

// Winsock stays started for the life of the test program.
bool startWinsock() {
  // The function-local static runs WSAStartup once, on the first call, even from several threads.
  // Its result is kept, so a failure is never retried. WSACleanup is never called, which keeps
  // Winsock started until the program exits.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

LoopbackPair failed(const char* call, SOCKET listener, SOCKET peer) {
  // WSAGetLastError is read before closesocket, which may overwrite it. The text carries the
  // numeric Winsock code rather than a message.
  const std::string text = std::string(call) + ": error " + std::to_string(WSAGetLastError());
  if (listener != INVALID_SOCKET) closesocket(listener);
  if (peer != INVALID_SOCKET) closesocket(peer);
  LoopbackPair p;
  p.error = text;
  return p;
}

}  // namespace

LoopbackPair openLoopbackPair() {
  if (!startWinsock()) return failed("WSAStartup", INVALID_SOCKET, INVALID_SOCKET);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return failed("socket", INVALID_SOCKET, INVALID_SOCKET);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // Port 0 from a{} lets bind take a free port, and getsockname fills it in for the connect below.
  // Any of the three failing closes the listener through failed().
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return failed("loopback listener", listener, INVALID_SOCKET);
  }
  SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (peer == INVALID_SOCKET || connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return failed("loopback connect", listener, peer);
  }
  // The peer's connect has already completed against the backlog of 1, so this accept returns at
  // once.
  SOCKET door = accept(listener, nullptr, nullptr);
  if (door == INVALID_SOCKET) return failed("loopback accept", listener, peer);
  closesocket(listener);
  LoopbackPair p;
  // SOCKET values are widened to uint64_t, so one field type serves both platforms.
  p.door = static_cast<std::uint64_t>(door);
  p.peer = static_cast<std::uint64_t>(peer);
  return p;
}

}  // namespace vantrel::test
