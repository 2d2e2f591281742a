#include "socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "loopback.h"

namespace vantrel::test {

namespace {

using std::chrono::milliseconds;

// A loopback pair whose door end is open as the door's transport.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lb.ok());
    auto r = openKorvaneSocket(lb.door());
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    sock = std::move(r.value);
  }

  std::string read(std::size_t max = 64) {
    std::string buf(max, '\0');
    IoResult r = sock->Read(buf);
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    return buf.substr(0, r.n);
  }

  Loopback lb;
  std::unique_ptr<korvaneSocket> sock;
};

TEST(SocketOpen, HandleZeroIsRefused) {
  auto r = openKorvaneSocket(0);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(r.err.message(), "DOOR32.SYS socket handle is 0");
}

TEST_F(SocketTest, AddressesAreTheTcpEnds) {
  EXPECT_EQ(sock->LocalAddr().network, "tcp");
  EXPECT_EQ(sock->LocalAddr().text, lb.doorAddr());
  EXPECT_EQ(sock->RemoteAddr().network, "tcp");
  EXPECT_EQ(sock->RemoteAddr().text, lb.peerAddr());
  EXPECT_EQ(sock->handle(), lb.door());
}

// An empty read must not touch the socket: here it would find the end of
// input that the peer's close left there.
TEST_F(SocketTest, EmptyBuffersDoNothing) {
  lb.peerClose();
  IoResult r = sock->Read(std::span<char>());
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err.ok());
  r = sock->Write("");
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err.ok());
}

TEST_F(SocketTest, WaitingDataIsReturnedEvenAfterTheDeadline) {
  lb.peerSend("abc");
  std::this_thread::sleep_for(milliseconds(50));  // let it land in the door's buffer
  sock->SetReadDeadline(Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(read(), "abc");
}

TEST_F(SocketTest, ReadDeadlinePassesWithNothingToRead) {
  const auto start = Clock::now();
  sock->SetReadDeadline(start + milliseconds(180));
  char buf[8];
  IoResult r = sock->Read(buf);
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.kind(), Error::Kind::kDeadline);
  EXPECT_EQ(r.err.message(), "i/o timeout");
  EXPECT_GE(took, milliseconds(180));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A read with no deadline waits as long as it takes; a key that comes
// while it waits is read.
TEST_F(SocketTest, ReadWaitsForDataThatComesLater) {
  std::thread caller([&] {
    std::this_thread::sleep_for(milliseconds(100));
    lb.peerSend("\x1b[B");
  });
  EXPECT_EQ(read(), "\x1b[B");
  caller.join();
}

TEST_F(SocketTest, PeerCloseEndsInputAfterItsData) {
  lb.peerSend("bye");
  lb.peerClose();
  EXPECT_EQ(read(), "bye");
  char buf[8];
  for (int i = 0; i < 2; ++i) {
    IoResult r = sock->Read(buf);
    EXPECT_EQ(r.n, 0u);
    EXPECT_TRUE(r.err.isEndOfInput()) << r.err.message();
  }
}

// Bytes that differ from their neighbours over long stretches, so that a
// lost or repeated piece shows.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

// Far more than the socket buffers hold, so the write has to wait for the
// caller to drain it, round after round.
TEST_F(SocketTest, LargeWriteGoesOutWholeOverManyRounds) {
  const std::string data = pattern(16u << 20);
  std::string got;
  std::thread caller([&] {
    std::this_thread::sleep_for(milliseconds(200));
    got = lb.peerRecv(data.size(), milliseconds(10000));
  });
  IoResult r = sock->Write(data);
  caller.join();
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.n, data.size());
  EXPECT_TRUE(got == data) << "peer got " << got.size() << " of " << data.size() << " bytes";
}

TEST_F(SocketTest, WriteDeadlineReturnsTheCountAlreadySent) {
  const std::string data = pattern(16u << 20);
  sock->SetWriteDeadline(Clock::now() + milliseconds(200));
  IoResult r = sock->Write(data);
  EXPECT_EQ(r.err.kind(), Error::Kind::kDeadline);
  ASSERT_GT(r.n, 0u);
  ASSERT_LT(r.n, data.size());
  sock->SetWriteDeadline(kNoDeadline);
  std::string got = lb.peerRecv(data.size(), milliseconds(300));
  EXPECT_EQ(got.size(), r.n);
  EXPECT_TRUE(got == data.substr(0, r.n));
}

TEST_F(SocketTest, CloseLeavesTheSocketWorking) {
  EXPECT_TRUE(sock->Close().ok());
  IoResult w = sock->Write("still here");
  EXPECT_TRUE(w.err.ok()) << w.err.message();
  EXPECT_EQ(lb.peerRecv(10, milliseconds(5000)), "still here");
  lb.peerSend("k");
  EXPECT_EQ(read(), "k");
}

// After the telnet door's turn the socket must be non-blocking again, or
// the key decoder's short waits would hang on the first empty read. The
// caller's late byte only keeps a failing test from hanging for ever.
TEST_F(SocketTest, LendingAndResumingLeavesReadsPolling) {
  sock->PrepareChild();
  sock->ResumeIO();
  std::promise<void> done;
  std::thread caller([&, f = done.get_future()] {
    if (f.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) lb.peerSend("late");
  });
  sock->SetReadDeadline(Clock::now() + milliseconds(100));
  char buf[8];
  IoResult r = sock->Read(buf);
  done.set_value();
  caller.join();
  EXPECT_EQ(r.err.kind(), Error::Kind::kDeadline) << std::string(buf, r.n);
}

}  // namespace

}  // namespace vantrel::test
