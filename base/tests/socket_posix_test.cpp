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

bool nonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(SocketPosix, DescriptorsThatAreNoSocketAreRefused) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const uint32_t fileFd = static_cast<uint32_t>(fileno(f));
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
  ASSERT_TRUE(closeOnExec(fd));
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);
  EXPECT_TRUE(nonBlocking(fd));
  EXPECT_FALSE(closeOnExec(fd));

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
