#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

// On Linux the BBS hands the caller's connection over as an inherited file
// descriptor; its number stands where Windows has the socket handle.

#include "oserror.h"

namespace vantrel {

namespace {

// The descriptor number, or -1 for a handle that cannot be one; every call
// on -1 fails with EBADF, which is the truth about such a handle.
int fdOf(uint32_t h) { return h > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(h); }

// An IPv4 or IPv6 address as "ip:port" or "[ip]:port"; anything else (a
// failed call, a local socket) gives the fallback text.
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

Error ioctlSocket(int fd, unsigned long request, int arg) {
  if (ioctl(fd, request, &arg) == -1) return posixError(errno);
  return {};
}

// The child inherits the descriptor only with close-on-exec off, the
// counterpart of the inherit flag on Windows.
void clearCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags != -1) (void)fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

}  // namespace

Result<std::unique_ptr<korvaneSocket>> openKorvaneSocket(uint32_t handle) {
  if (handle == 0) return {nullptr, Error::msg("DOOR32.SYS socket handle is 0")};
  const int fd = fdOf(handle);
  // A descriptor that is closed or is no socket would otherwise pass as a
  // caller who never types; the console is the better choice then.
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == -1) {
    return {nullptr, Error::wrap("handle " + std::to_string(handle) + " is not a socket",
                                 posixError(errno))};
  }
  std::unique_ptr<korvaneSocket> s(new korvaneSocket(handle));
  int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  clearCloseOnExec(fd);
  if (Error err = s->setNonBlock(true); !err.ok()) return {nullptr, Error::wrap("FIONBIO", err)};
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  int rc = getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &sl);
  s->local_ = sockAddr(rc, ss, "local");
  ss = {};
  sl = sizeof ss;
  rc = getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &sl);
  s->remote_ = sockAddr(rc, ss, "remote");
  return {std::move(s), {}};
}

void korvaneSocket::PrepareChild() {
  (void)setNonBlock(false);
  clearCloseOnExec(fdOf(h_));
}

void korvaneSocket::ResumeIO() { (void)setNonBlock(true); }

Error korvaneSocket::setNonBlock(bool on) { return ioctlSocket(fdOf(h_), FIONBIO, on ? 1 : 0); }

IoResult korvaneSocket::recv(std::span<char> buf) {
  std::lock_guard<std::mutex> lock(mu_);
  ssize_t n = ::recv(fdOf(h_), buf.data(), buf.size(), 0);
  if (n == 0) return {0, Error::endOfInput()};
  if (n < 0) return {0, posixError(errno)};
  return {static_cast<std::size_t>(n), {}};
}

// MSG_NOSIGNAL: a caller who hung up must give an error, not a SIGPIPE
// that ends the door.
IoResult korvaneSocket::send(std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  ssize_t n = ::send(fdOf(h_), data.data(), data.size(), MSG_NOSIGNAL);
  if (n < 0) return {0, posixError(errno)};
  return {static_cast<std::size_t>(n), {}};
}

bool korvaneSocket::lostCarrier() {
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  if (getpeername(fdOf(h_), reinterpret_cast<sockaddr*>(&ss), &sl) == 0) return false;
  switch (errno) {
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
      return true;
    default:
      return false;
  }
}

void korvaneSocket::waitReady(bool forWrite, Clock::duration limit) {
  using std::chrono::milliseconds;
  // Rounded up: a wait cut to nothing would spin until the deadline.
  auto ms = std::chrono::ceil<milliseconds>(limit).count();
  if (ms <= 0) return;
  pollfd p{fdOf(h_), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  // An interruption or any other failure only ends this round early; the
  // caller tries the socket again either way.
  (void)poll(&p, 1, static_cast<int>(ms));
}

bool korvaneSocket::isWouldBlock(const Error& err) {
  if (err.kind() != Error::Kind::kSystem) return false;
  const int c = err.code();
  return c == EAGAIN || c == EWOULDBLOCK || c == EINTR;
}

}  // namespace vantrel
