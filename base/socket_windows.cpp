#include "socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "oserror.h"
#include "winsys_windows.h"

namespace vantrel {

namespace {

Error lastSocketError() { return windowsError(WSAGetLastError()); }

// recv, send and ioctlsocket are bound by name to ws2_32.dll from the
// system directory only, so that no DLL beside the door or in the working
// directory can stand in for the socket library. Each is looked up on its
// first call.
class lazyProc {
 public:
  explicit lazyProc(const char* name) : name_(name) {}

  // The procedure's address, or the error that kept it from being found.
  FARPROC find(Error& err) {
    std::call_once(once_, [this] {
      HMODULE dll = loadSystemLibrary(L"ws2_32.dll");
      if (dll != nullptr) addr_ = GetProcAddress(dll, name_);
      if (addr_ == nullptr) {
        err_ = Error::wrap(std::string("ws2_32.dll ") + name_, windowsError(static_cast<int>(GetLastError())));
      }
    });
    err = err_;
    return addr_;
  }

 private:
  const char* name_;
  std::once_flag once_;
  FARPROC addr_ = nullptr;
  Error err_;
};

lazyProc procRecv("recv");
lazyProc procSend("send");
lazyProc procIoctlsocket("ioctlsocket");

using recvFn = int(WSAAPI*)(SOCKET, char*, int, int);
using sendFn = int(WSAAPI*)(SOCKET, const char*, int, int);
using ioctlsocketFn = int(WSAAPI*)(SOCKET, long, u_long*);

// void(*)() is the one function type that converts to any other without a
// cast warning.
template <class Fn>
Fn procAs(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

SOCKET sockOf(uint32_t h) { return static_cast<SOCKET>(h); }

// Windows takes at most INT_MAX bytes in one call; the polling loops send
// the rest in later rounds.
int clampLen(std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

Error ioctlSocket(SOCKET s, long cmd, u_long* arg) {
  Error err;
  FARPROC p = procIoctlsocket.find(err);
  if (p == nullptr) return err;
  if (procAs<ioctlsocketFn>(p)(s, cmd, arg) == SOCKET_ERROR) return lastSocketError();
  return {};
}

Error initWinsock() {
  WSADATA data{};
  int rc = WSAStartup(MAKEWORD(2, 2), &data);
  if (rc != 0) return Error::wrap("WSAStartup", windowsError(rc));
  return {};
}

// An IPv4 or IPv6 address as "ip:port" or "[ip]:port"; a failed call or
// an address of another kind gives the fallback text.
Addr sockAddr(int rc, const sockaddr_storage& ss, const char* fallback) {
  if (rc != 0) return dummyAddr(fallback);
  char ip[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    if (!inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip)) return dummyAddr(fallback);
    return {"tcp", std::string(ip) + ":" + std::to_string(ntohs(a.sin_port))};
  }
  if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    if (!inet_ntop(AF_INET6, &a.sin6_addr, ip, sizeof ip)) return dummyAddr(fallback);
    return {"tcp", "[" + std::string(ip) + "]:" + std::to_string(ntohs(a.sin6_port))};
  }
  return dummyAddr(fallback);
}

void makeInheritable(uint32_t h) {
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)), HANDLE_FLAG_INHERIT,
                             HANDLE_FLAG_INHERIT);
}

}  // namespace

Result<std::unique_ptr<korvaneSocket>> openKorvaneSocket(uint32_t handle) {
  if (handle == 0) return {nullptr, Error::msg("DOOR32.SYS socket handle is 0")};
  // Winsock stays started for the life of the process, also after a
  // failure here: the door never calls WSACleanup.
  if (Error err = initWinsock(); !err.ok()) return {nullptr, err};
  std::unique_ptr<korvaneSocket> s(new korvaneSocket(handle));
  const SOCKET sock = sockOf(handle);
  int one = 1;
  (void)setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  makeInheritable(handle);
  if (Error err = s->setNonBlock(true); !err.ok()) return {nullptr, Error::wrap("FIONBIO", err)};
  sockaddr_storage ss{};
  int sl = sizeof ss;
  int rc = getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &sl);
  s->local_ = sockAddr(rc, ss, "local");
  ss = {};
  sl = sizeof ss;
  rc = getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &sl);
  s->remote_ = sockAddr(rc, ss, "remote");
  return {std::move(s), {}};
}

void korvaneSocket::PrepareChild() {
  (void)setNonBlock(false);
  makeInheritable(h_);
}

void korvaneSocket::ResumeIO() { (void)setNonBlock(true); }

Error korvaneSocket::setNonBlock(bool on) {
  u_long arg = on ? 1 : 0;
  return ioctlSocket(sockOf(h_), static_cast<long>(FIONBIO), &arg);
}

IoResult korvaneSocket::recv(std::span<char> buf) {
  Error err;
  FARPROC p = procRecv.find(err);
  if (p == nullptr) return {0, err};
  std::lock_guard<std::mutex> lock(mu_);
  int n = procAs<recvFn>(p)(sockOf(h_), buf.data(), clampLen(buf.size()), 0);
  if (n == 0) return {0, Error::endOfInput()};
  if (n < 0) return {0, lastSocketError()};
  return {static_cast<std::size_t>(n), {}};
}

IoResult korvaneSocket::send(std::string_view data) {
  Error err;
  FARPROC p = procSend.find(err);
  if (p == nullptr) return {0, err};
  std::lock_guard<std::mutex> lock(mu_);
  int n = procAs<sendFn>(p)(sockOf(h_), data.data(), clampLen(data.size()), 0);
  if (n < 0) return {0, lastSocketError()};
  return {static_cast<std::size_t>(n), {}};
}

bool korvaneSocket::lostCarrier() {
  sockaddr_storage ss{};
  int sl = sizeof ss;
  if (getpeername(sockOf(h_), reinterpret_cast<sockaddr*>(&ss), &sl) == 0) return false;
  switch (WSAGetLastError()) {
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
      return true;
    default:  // WSAENOBUFS, WSAEISCONN and the rest: keep polling
      return false;
  }
}

void korvaneSocket::waitReady(bool forWrite, Clock::duration limit) {
  auto us = std::chrono::ceil<std::chrono::microseconds>(limit).count();
  if (us <= 0) return;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sockOf(h_), &set);
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  // A failure only ends this round early; the caller tries the socket
  // again either way.
  (void)select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv);
}

bool korvaneSocket::isWouldBlock(const Error& err) {
  if (err.kind() != Error::Kind::kSystem) return false;
  return err.code() == WSAEWOULDBLOCK || err.code() == WSAEINTR;
}

}  // namespace vantrel
