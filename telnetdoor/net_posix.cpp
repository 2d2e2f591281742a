/*
 * Carries the companion's networking on POSIX systems over plain file descriptors, which travel as
 * handle_t numbers and become ints again through fdOf. resolveHost turns a name into endpoints,
 * startConnect begins a non-blocking connect to one, waitAny polls until that socket is writable,
 * and connectOutcome reads how the connect ended. readSome and writeSome then move data without
 * blocking. netStartup must run before any write: writeSome reports a vanished peer as closed only
 * because SIGPIPE is ignored.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "oserror.h"

namespace telnetdoor {

using vantrel::Error;
using vantrel::posixError;
using vantrel::Result;

namespace {

// Anything past INT_MAX, kNoHandle included, becomes -1, which every call here rejects instead of
// acting on a wrapped number.
int fdOf(handle_t h) { return h > static_cast<handle_t>(INT_MAX) ? -1 : static_cast<int>(h); }

// Any family other than AF_INET is read as IPv6; resolveHost passes only these two. IPv6 text is
// bracketed so that the port's colon stays apart.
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

// The address as bytes, numbers and text: what is judged is what is
// connected to.
endpoint endpointOf(const sockaddr* sa, std::size_t len) {
  // The raw bytes are what connect uses later, so the address the policy judges is the very one
  // dialled.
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

// Nothing here can fail; it returns an Error only to match the Windows version.
Error netStartup() {
  // A caller or board that hangs up must give an error from write, not end
  // the process before it could close the other side.
  signal(SIGPIPE, SIG_IGN);
  return {};
}

void ownedSocket::reset() {
  if (h_ != kNoHandle) close(fdOf(h_));
  h_ = kNoHandle;
}

// Lists IPv4 and IPv6 addresses for stream sockets; the port goes in as decimal text, so that each
// sockaddr already carries it.
Result<std::vector<endpoint>> resolveHost(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc == EAI_NONAME || rc == EAI_NODATA) {
    // With only loopback configured AI_ADDRCONFIG finds nothing at all;
    // asked again without it, "localhost" still resolves.
    hints.ai_flags = 0;
    rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  }
  // EAI_FAIL joins the unknown-name cases; any other code gives the resolver's own message.
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) return {{}, Error::msg("no such host")};
  if (rc != 0) return {{}, Error::msg(gai_strerror(rc))};
  std::vector<endpoint> out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // Other families are skipped, so every endpoint here is one endpointOf can read.
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    out.push_back(endpointOf(a->ai_addr, a->ai_addrlen));
  }
  freeaddrinfo(list);
  // A lookup that yields only other families still counts as no such host.
  if (out.empty()) return {{}, Error::msg("no such host")};
  return {out, {}};
}

Result<ownedSocket> startConnect(const endpoint& ep) {
  const auto* sa = reinterpret_cast<const sockaddr*>(ep.sockaddr.data());
  // SOCK_NONBLOCK makes connect return at once, and SOCK_CLOEXEC keeps the board's socket out of
  // any program started later.
  int fd = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {{}, posixError(errno)};
  // Owned before connect, so every early return below closes the descriptor.
  ownedSocket s(static_cast<handle_t>(fd));
  // TCP_NODELAY sends each keystroke without waiting to fill a segment; a failure only costs
  // latency, so it is ignored.
  int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // EINPROGRESS is the normal start; only an error reported at once, such as a local refusal, ends
  // it here.
  if (connect(fd, sa, static_cast<socklen_t>(ep.sockaddr.size())) != 0 && errno != EINPROGRESS) {
    return {{}, posixError(errno)};
  }
  return {std::move(s), {}};
}

Error connectOutcome(handle_t s) {
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the pending connect error and clears it; 0 means the connect succeeded.
  if (getsockopt(fdOf(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return posixError(errno);
  return err == 0 ? Error() : posixError(err);
}

Error waitAny(std::span<waitItem> items, int timeoutMs) {
  // At most four items are polled; any after the fourth are left untouched.
  pollfd fds[4];
  const std::size_t n = items.size() < 4 ? items.size() : 4;
  for (std::size_t i = 0; i < n; ++i) {
    const waitItem& w = items[i];
    const short events = static_cast<short>((w.wantRead ? POLLIN : 0) | (w.wantWrite || w.wantConnect ? POLLOUT : 0) |
                                            (w.wantHangUp ? POLLRDHUP : 0));
    // poll reports a hang-up even when nothing is asked: a side paused
    // with nothing asked is left out, or the wait would never sleep.
    fds[i].fd = events == 0 ? -1 : fdOf(w.h);
    fds[i].events = events;
    fds[i].revents = 0;
  }
  // A timeout gives rc 0 and an EINTR gives -1; both fall through and leave every item with
  // nothing ready.
  int rc = poll(fds, n, timeoutMs);
  if (rc < 0 && errno != EINTR) return posixError(errno);
  for (std::size_t i = 0; i < n; ++i) {
    waitItem& w = items[i];
    const short r = rc > 0 ? fds[i].revents : 0;
    // POLLHUP, POLLERR and POLLNVAL come back even when not asked, so each flag counts them as
    // readiness.
    constexpr short kEnd = POLLHUP | POLLERR | POLLNVAL;
    // A hang-up or an error shows as readable: the read reports it.
    w.readable = w.wantRead && (r & (POLLIN | kEnd)) != 0;
    w.writable = (w.wantWrite || w.wantConnect) && (r & (POLLOUT | kEnd)) != 0;
    w.hungUp = w.wantHangUp && (r & (POLLRDHUP | kEnd)) != 0;
  }
  return {};
}

ioStep readSome(handle_t h, std::span<char> buf) {
  for (;;) {
    ssize_t n = read(fdOf(h), buf.data(), buf.size());
    // An empty buf also reads 0 and so reports closed.
    if (n > 0) return {static_cast<std::size_t>(n), ioState::done, {}};
    if (n == 0) return {0, ioState::closed, {}};
    // A signal before any data arrived is retried, not reported.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, ioState::wouldBlock, {}};
    return {0, ioState::failed, posixError(errno)};
  }
}

ioStep writeSome(handle_t h, std::string_view data) {
  for (;;) {
    ssize_t n = write(fdOf(h), data.data(), data.size());
    // A zero-length write returns done with n 0.
    if (n >= 0) return {static_cast<std::size_t>(n), ioState::done, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, ioState::wouldBlock, {}};
    // EPIPE arrives only because netStartup ignores SIGPIPE; a write to a reset peer is then an
    // end, not a failure.
    if (errno == EPIPE || errno == ECONNRESET) return {0, ioState::closed, {}};
    return {0, ioState::failed, posixError(errno)};
  }
}

Result<bool> setNonBlocking(handle_t h, bool on) {
  int flags = fcntl(fdOf(h), F_GETFL);
  if (flags < 0) return {false, posixError(errno)};
  // The earlier mode is returned so that the caller can restore a borrowed socket. When the change
  // fails, it still comes back beside the error.
  const bool was = (flags & O_NONBLOCK) != 0;
  if (fcntl(fdOf(h), F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
    return {was, posixError(errno)};
  }
  return {was, {}};
}

bool isSocket(handle_t h) {
  int type = 0;
  socklen_t len = sizeof type;
  // getsockopt fails on a descriptor that is not a socket or not open, so success alone answers.
  return getsockopt(fdOf(h), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

// Errors are ignored: a socket already gone has nothing left to half-close.
void shutdownSend(handle_t h) { (void)shutdown(fdOf(h), SHUT_WR); }

connectFailureKind classifyConnectError(const Error& err) {
  // Only system errors carry an errno to sort; an Error made from a message is always other.
  if (err.kind() != Error::Kind::kSystem) return connectFailureKind::other;
  switch (err.code()) {
    case ECONNREFUSED:
      return connectFailureKind::refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return connectFailureKind::unreachable;
    case ETIMEDOUT:
      return connectFailureKind::timedOut;
    default:
      return connectFailureKind::other;
  }
}

}  // namespace telnetdoor
