#include "socket.h"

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

#include "loopback.h"

namespace vantrel::test {

namespace {

std::string addrText(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0) return "?";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// Both ends are close-on-exec, as a BBS's own descriptors usually are: the
// door must clear the flag on its end itself.
Loopback::Loopback() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets bind pick a free port, and getsockname writes that port back
  // into a, which is what connect below uses.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "loopback listener: " << std::strerror(errno);
    if (listener >= 0) close(listener);
    return;
  }
  int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A backlog of 1 is enough: connect completes against the listen queue before accept4 runs, so
  // no second thread is needed.
  if (peer < 0 || connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ADD_FAILURE() << "loopback connect: " << std::strerror(errno);
    if (peer >= 0) close(peer);
    close(listener);
    return;
  }
  int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (door < 0) {
    ADD_FAILURE() << "loopback accept: " << std::strerror(errno);
    close(peer);
    return;
  }
  // The descriptors are stored only when all steps succeed; each failure path above closes what it
  // had opened itself.
  door_ = static_cast<std::uint64_t>(door);
  peer_ = static_cast<std::uint64_t>(peer);
}

Loopback::~Loopback() {
  closeDoor();
  peerClose();
}

std::string Loopback::doorAddr() const { return addrText(static_cast<int>(door_), false); }
std::string Loopback::peerAddr() const { return addrText(static_cast<int>(peer_), false); }

// send may accept only part of the data, so the loop sends the rest and retries after EINTR;
// MSG_NOSIGNAL makes writing to a closed connection fail instead of raising SIGPIPE.
void Loopback::peerSend(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(static_cast<int>(peer_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ADD_FAILURE() << "peer send: " << std::strerror(errno);
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits up to limit for each chunk, not for the whole. It returns what has arrived when a wait
// times out, the connection ends or recv fails. Each recv asks only for the bytes still missing,
// so nothing past n is consumed.
std::string Loopback::peerRecv(std::size_t n, std::chrono::milliseconds limit) {
  std::string got;
  std::string chunk(65536, '\0');
  while (got.size() < n) {
    pollfd p{static_cast<int>(peer_), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) break;
    ssize_t r = recv(static_cast<int>(peer_), chunk.data(), std::min(chunk.size(), n - got.size()), 0);
    if (r <= 0) break;
    got.append(chunk, 0, static_cast<std::size_t>(r));
  }
  return got;
}

void Loopback::peerClose() {
  if (peer_ == kNone) return;
  close(static_cast<int>(peer_));
  peer_ = kNone;
}

// Linger on with a zero timeout makes close send a reset rather than an orderly end, so the door's
// next read fails with ECONNRESET.
void Loopback::peerReset() {
  if (peer_ == kNone) return;
  linger l{1, 0};
  setsockopt(static_cast<int>(peer_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  peerClose();
}

void Loopback::closeDoor() {
  if (door_ == kNone) return;
  close(static_cast<int>(door_));
  door_ = kNone;
}

namespace {

bool nonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(SocketPosix, DescriptorsThatAreNoSocketAreRefused) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const uint32_t fileFd = static_cast<uint32_t>(fileno(f));
  // dup returns the lowest free number, so closing it again leaves that number unused.
  int spare = dup(0);
  ASSERT_GE(spare, 0);
  close(spare);  // a number that is surely not open now
  const uint32_t closedFd = static_cast<uint32_t>(spare);
  struct Case {
    uint32_t handle;
    std::string want;
  } cases[] = {
      {fileFd, "handle " + std::to_string(fileFd) + " is not a socket: Socket operation on non-socket"},
      {closedFd, "handle " + std::to_string(closedFd) + " is not a socket: Bad file descriptor"},
      {4294967295u, "handle 4294967295 is not a socket: Bad file descriptor"},
  };
  // 4294967295 is the largest uint32_t; the expected text shows it is refused as a bad descriptor.
  for (const Case& c : cases) {
    auto r = openKorvaneSocket(c.handle);
    EXPECT_EQ(r.value, nullptr) << c.handle;
    EXPECT_EQ(r.err.message(), c.want);
  }
  std::fclose(f);
}

// The telnet door inherits the descriptor across exec, so close-on-exec
// must be off while the door works and while the socket is lent.
TEST(SocketPosix, ModesThroughTheLendingCycle) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  const int fd = static_cast<int>(lb.door());
  // The Loopback opens both ends close-on-exec, so the checks below show that openKorvaneSocket
  // clears the flag itself and sets TCP_NODELAY and non-blocking mode.
  ASSERT_TRUE(closeOnExec(fd));
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);
  EXPECT_TRUE(nonBlocking(fd));
  EXPECT_FALSE(closeOnExec(fd));

  // The child is given a blocking descriptor, and ResumeIO brings non-blocking mode back;
  // close-on-exec stays off throughout.
  r.value->PrepareChild();
  EXPECT_FALSE(nonBlocking(fd));
  EXPECT_FALSE(closeOnExec(fd));
  r.value->ResumeIO();
  EXPECT_TRUE(nonBlocking(fd));
  EXPECT_FALSE(closeOnExec(fd));
}

TEST(SocketPosix, ResetFromRecvIsReturnedAsTheError) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok());
  lb.peerReset();
  char buf[16];
  // The deadline bounds the read, so the test cannot hang if no reset arrives.
  r.value->SetReadDeadline(Clock::now() + std::chrono::seconds(5));
  IoResult got = r.value->Read(buf);
  EXPECT_EQ(got.n, 0u);
  EXPECT_EQ(got.err.kind(), Error::Kind::kSystem);
  EXPECT_EQ(got.err.code(), ECONNRESET);
  EXPECT_EQ(got.err.message(), "Connection reset by peer");
  // The reset is reported once; after it the connection reads as ended.
  EXPECT_TRUE(r.value->Read(buf).err.isEndOfInput());
}

// Without MSG_NOSIGNAL the first write after the hang-up would end the
// whole process with SIGPIPE.
TEST(SocketPosix, WriteAfterHangUpIsAnErrorNotASignal) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok());
  lb.peerClose();
  Error err;
  // After the peer closes, the first writes may still succeed locally, so up to 100 writes 10 ms
  // apart (about 1 s) are tried until one fails.
  for (int i = 0; i < 100 && err.ok(); ++i) {
    err = r.value->Write("screen").err;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(err.kind(), Error::Kind::kSystem);
  EXPECT_TRUE(err.code() == EPIPE || err.code() == ECONNRESET) << err.message();
}

// A BBS that passes a local socket still gets a working door; its
// addresses are the fallbacks.
TEST(SocketPosix, LocalSocketHasFallbackAddresses) {
  int sv[2];
  // A Unix socket has no IPv4 address, so the fallback texts are expected, and the one-byte read
  // shows that data still flows.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto r = openKorvaneSocket(static_cast<uint32_t>(sv[0]));
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value->LocalAddr().network, "tcp");
  EXPECT_EQ(r.value->LocalAddr().text, "local");
  EXPECT_EQ(r.value->RemoteAddr().network, "tcp");
  EXPECT_EQ(r.value->RemoteAddr().text, "remote");
  ASSERT_EQ(write(sv[1], "k", 1), 1);
  char buf[4];
  IoResult got = r.value->Read(buf);
  EXPECT_EQ(std::string(buf, got.n), "k");
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

}  // namespace vantrel::test
