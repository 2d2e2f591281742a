#include "net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "net_windows.h"

#include "oserror.h"

namespace telnetdoor {

using vantrel::Error;
using vantrel::Result;
using vantrel::windowsError;

namespace {

SOCKET sockOf(handle_t h) { return static_cast<SOCKET>(h); }

Error lastSocketError() { return windowsError(static_cast<unsigned long>(WSAGetLastError())); }

std::string endpointText(const sockaddr* sa) {
  char ip[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
  inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
  return "[" + std::string(ip) + "]:" + std::to_string(ntohs(a->sin6_port));
}

bool isGone(int code) {
  return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAENETRESET ||
         code == WSAESHUTDOWN || code == WSAENOTCONN;
}

// The address as bytes, numbers and text: what is judged is what is
// connected to.
endpoint endpointOf(const sockaddr* sa, std::size_t len) {
  endpoint ep{std::string(reinterpret_cast<const char*>(sa), len), endpointText(sa), {}, 0};
  if (sa->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(ep.ip.bytes.data(), &a->sin_addr, 4);
    ep.port = ntohs(a->sin_port);
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    ep.ip.v6 = true;
    std::memcpy(ep.ip.bytes.data(), &a->sin6_addr, 16);
    ep.port = ntohs(a->sin6_port);
  }
  return ep;
}

}  // namespace

netCalls& systemNetCalls() {
  static netCalls calls;
  return calls;
}

Error netStartup() {
  WSADATA data{};
  int rc = WSAStartup(MAKEWORD(2, 2), &data);
  if (rc != 0) return Error::wrap("WSAStartup", windowsError(static_cast<unsigned long>(rc)));
  return {};
}

void ownedSocket::reset() {
  if (h_ != kNoHandle) closesocket(sockOf(h_));
  h_ = kNoHandle;
}

Result<std::vector<endpoint>> resolveHost(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = systemNetCalls().lookup(host.c_str(), service.c_str(), &hints, &list);
  if (rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA || rc == EAI_NONAME) {
    // With no network adapter connected AI_ADDRCONFIG finds nothing at
    // all: loopback does not count. Asked again without it, "localhost"
    // and other local names still resolve.
    hints.ai_flags = 0;
    rc = systemNetCalls().lookup(host.c_str(), service.c_str(), &hints, &list);
  }
  if (rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA || rc == EAI_NONAME) {
    return {{}, Error::msg("no such host")};
  }
  if (rc != 0) return {{}, windowsError(static_cast<unsigned long>(rc))};
  std::vector<endpoint> out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    out.push_back(endpointOf(a->ai_addr, a->ai_addrlen));
  }
  freeaddrinfo(list);
  if (out.empty()) return {{}, Error::msg("no such host")};
  return {out, {}};
}

// The socket is made not inheritable: only the BBS's socket goes to a child.
Result<ownedSocket> startConnect(const endpoint& ep) {
  const auto* sa = reinterpret_cast<const sockaddr*>(ep.sockaddr.data());
  const auto make = systemNetCalls().makeSocket;
  SOCKET s = make(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    // Windows 7 before SP1 does not know the flag: the handle is made
    // not inheritable once the socket is there.
    s = make(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    if (s != INVALID_SOCKET &&
        !SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
      Error err = windowsError(GetLastError());
      closesocket(s);
      return {{}, err};
    }
  }
  if (s == INVALID_SOCKET) return {{}, lastSocketError()};
  ownedSocket owned(static_cast<handle_t>(s));
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return {{}, lastSocketError()};
  BOOL one = TRUE;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (connect(s, sa, static_cast<int>(ep.sockaddr.size())) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    return {{}, lastSocketError()};
  }
  return {std::move(owned), {}};
}

Error connectOutcome(handle_t s) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(sockOf(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return lastSocketError();
  }
  return err == 0 ? Error() : windowsError(static_cast<unsigned long>(err));
}

namespace {

// A wait on a connect in progress: WSAPoll on Windows 7 up to Windows 10
// 1909 never reports a connect that failed, so the wait would run to its
// limit and the name's other addresses would go untried. select reports
// the failure in the exception set.
Error waitWithSelect(std::span<waitItem> items, int timeoutMs) {
  fd_set rd, wr, ex;
  FD_ZERO(&rd);
  FD_ZERO(&wr);
  FD_ZERO(&ex);
  for (const waitItem& w : items) {
    if (w.wantRead) FD_SET(sockOf(w.h), &rd);
    if (w.wantWrite || w.wantConnect) FD_SET(sockOf(w.h), &wr);
    if (w.wantConnect) FD_SET(sockOf(w.h), &ex);
  }
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int rc = select(0, &rd, &wr, &ex, timeoutMs < 0 ? nullptr : &tv);
  if (rc == SOCKET_ERROR) return lastSocketError();
  for (waitItem& w : items) {
    const SOCKET s = sockOf(w.h);
    w.readable = w.wantRead && FD_ISSET(s, &rd);
    w.writable = ((w.wantWrite || w.wantConnect) && FD_ISSET(s, &wr)) || (w.wantConnect && FD_ISSET(s, &ex));
    w.hungUp = false;  // select cannot be asked for it; no connect wait asks
  }
  return {};
}

}  // namespace

Error waitAny(std::span<waitItem> items, int timeoutMs) {
  if (items.size() > 4) items = items.first(4);
  for (const waitItem& w : items) {
    if (w.wantConnect) return waitWithSelect(items, timeoutMs);
  }
  WSAPOLLFD fds[4];
  std::size_t of[4];
  ULONG n = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const waitItem& w = items[i];
    const SHORT events = static_cast<SHORT>((w.wantRead ? POLLRDNORM : 0) | (w.wantWrite ? POLLWRNORM : 0));
    // WSAPoll reports a hang-up whatever was asked: a side paused with
    // nothing asked is left out, or the wait would never sleep.
    if (events == 0 && !w.wantHangUp) continue;
    fds[n] = WSAPOLLFD{sockOf(w.h), events, 0};
    of[n++] = i;
  }
  for (waitItem& w : items) w.readable = w.writable = w.hungUp = false;
  if (n == 0) {
    if (timeoutMs < 0) return Error::msg("nothing to wait for");
    Sleep(static_cast<DWORD>(timeoutMs));
    return {};
  }
  int rc = systemNetCalls().poll(fds, n, timeoutMs);
  if (rc == SOCKET_ERROR) return lastSocketError();
  for (ULONG k = 0; k < n && rc > 0; ++k) {
    waitItem& w = items[of[k]];
    const SHORT r = fds[k].revents;
    constexpr SHORT kEnd = POLLHUP | POLLERR | POLLNVAL;
    // A hang-up or an error shows as ready: the next call reports it.
    w.readable = w.wantRead && (r & (POLLRDNORM | kEnd)) != 0;
    w.writable = w.wantWrite && (r & (POLLWRNORM | kEnd)) != 0;
    w.hungUp = w.wantHangUp && (r & kEnd) != 0;
  }
  return {};
}

ioStep readSome(handle_t h, std::span<char> buf) {
  for (;;) {
    const int want = buf.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(buf.size());
    int n = recv(sockOf(h), buf.data(), want, 0);
    if (n > 0) return {static_cast<std::size_t>(n), ioState::done, {}};
    if (n == 0) return {0, ioState::closed, {}};
    const int code = WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code == WSAEWOULDBLOCK) return {0, ioState::wouldBlock, {}};
    if (isGone(code)) return {0, ioState::closed, {}};
    return {0, ioState::failed, windowsError(static_cast<unsigned long>(code))};
  }
}

ioStep writeSome(handle_t h, std::string_view data) {
  for (;;) {
    const int want = data.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(data.size());
    int n = send(sockOf(h), data.data(), want, 0);
    if (n >= 0) return {static_cast<std::size_t>(n), ioState::done, {}};
    const int code = WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code == WSAEWOULDBLOCK) return {0, ioState::wouldBlock, {}};
    if (isGone(code)) return {0, ioState::closed, {}};
    return {0, ioState::failed, windowsError(static_cast<unsigned long>(code))};
  }
}

// Winsock cannot tell a socket's blocking mode: the door lends the caller's
// socket in blocking mode, so that is what was there before.
Result<bool> setNonBlocking(handle_t h, bool on) {
  u_long arg = on ? 1 : 0;
  if (ioctlsocket(sockOf(h), FIONBIO, &arg) != 0) return {false, lastSocketError()};
  return {false, {}};
}

bool isSocket(handle_t h) {
  int type = 0;
  int len = sizeof type;
  return getsockopt(sockOf(h), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

void shutdownSend(handle_t h) { (void)shutdown(sockOf(h), SD_SEND); }

connectFailureKind classifyConnectError(const Error& err) {
  if (err.kind() != Error::Kind::kSystem) return connectFailureKind::other;
  switch (err.code()) {
    case WSAECONNREFUSED:
      return connectFailureKind::refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN:
      return connectFailureKind::unreachable;
    case WSAETIMEDOUT:
      return connectFailureKind::timedOut;
    default:
      return connectFailureKind::other;
  }
}

}  // namespace telnetdoor
