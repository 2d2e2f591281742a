// The relay in-process on loopback pairs, on every platform: one pair is
// the caller's line, the other the call to the board.
#include "relay.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "loopback.h"
#include "wsframe.h"

namespace telnetdoor {
namespace {

using std::chrono::milliseconds;
using vantrel::test::Loopback;

constexpr milliseconds kWait{5000};

// A masked frame as a browser sends it.
std::string clientFrame(int opcode, std::string_view payload, bool fin = true) {
  return vantrel::wsEncodeFrame(static_cast<unsigned char>((fin ? 0x80 : 0) | opcode), payload,
                                "\x11\x7f\xa5\x3c");
}

// An unmasked frame as the server sends it.
std::string serverFrame(int opcode, std::string_view payload) {
  return vantrel::wsEncodeFrame(static_cast<unsigned char>(0x80 | opcode), payload);
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(netStartup().ok());
    ASSERT_TRUE(callerLine_.ok() && boardLine_.ok());
    ASSERT_TRUE(setNonBlocking(callerLine_.door(), true).err.ok());
    ASSERT_TRUE(setNonBlocking(boardLine_.door(), true).err.ok());
  }

  // Runs the relay on its own thread over the given link.
  void start(std::unique_ptr<callerLink> link, std::string early = {}) {
    link_ = std::move(link);
    end_ = std::async(std::launch::async, [this, early] {
      return relay(*link_, boardLine_.door(), early);
    });
  }
  bool ended(relayEnd want) {
    if (end_.wait_for(kWait) != std::future_status::ready) return false;
    return end_.get() == want;
  }

  Loopback callerLine_;  // peer: the caller
  Loopback boardLine_;   // peer: the board
  std::unique_ptr<callerLink> link_;
  std::future<relayEnd> end_;
};

TEST_F(RelayTest, PlainBytesBothWaysThenTheBoardLeaves) {
  start(plainLink(callerLine_.door()), "early ");
  const std::string keys("\xff\xfd\x18keys\r\0", 9);
  callerLine_.peerSend(keys);
  EXPECT_EQ(boardLine_.peerRecv(6 + keys.size(), kWait), "early " + keys);
  const std::string screen("\xff\xfb\x01\x1b[0m\xb0\xb1\xb2", 10);
  boardLine_.peerSend(screen);
  EXPECT_EQ(callerLine_.peerRecv(screen.size(), kWait), screen);
  boardLine_.peerSend("last words");
  boardLine_.peerClose();
  EXPECT_TRUE(ended(relayEnd::remoteGone));
  EXPECT_EQ(callerLine_.peerRecv(10, kWait), "last words");
}

TEST_F(RelayTest, CallerHangsUp) {
  start(plainLink(callerLine_.door()));
  callerLine_.peerClose();
  EXPECT_TRUE(ended(relayEnd::callerGone));
}

TEST_F(RelayTest, CallerResets) {
  start(plainLink(callerLine_.door()));
  callerLine_.peerReset();
  EXPECT_TRUE(ended(relayEnd::callerGone));
}

TEST_F(RelayTest, WebSocketFramesInBinaryFramesOut) {
  start(webSocketLink(callerLine_.door()));
  // Text and binary frames, a continuation, and a frame cut in two writes.
  const std::string frames = clientFrame(1, "hello ", false) + clientFrame(0, "world") +
                             clientFrame(2, std::string("\xff\x00\x1b", 3));
  callerLine_.peerSend(frames);
  const std::string cut = clientFrame(2, std::string(300, 'z'));
  callerLine_.peerSend(cut.substr(0, 5));
  EXPECT_EQ(boardLine_.peerRecv(14, kWait), std::string("hello world\xff\x00\x1b", 14));
  callerLine_.peerSend(cut.substr(5));
  EXPECT_EQ(boardLine_.peerRecv(300, kWait), std::string(300, 'z'));

  callerLine_.peerSend(clientFrame(9, "are you there"));
  EXPECT_EQ(callerLine_.peerRecv(15, kWait), serverFrame(10, "are you there"));

  boardLine_.peerSend("\x1b[2Jmenu");
  EXPECT_EQ(callerLine_.peerRecv(10, kWait), serverFrame(2, "\x1b[2Jmenu"));

  callerLine_.peerSend(clientFrame(8, "\x03\xe8"));
  EXPECT_TRUE(ended(relayEnd::callerGone));
}

TEST_F(RelayTest, WebSocketStatusLinesAreFramed) {
  auto link = webSocketLink(callerLine_.door());
  EXPECT_EQ(link->statusBytes("Calling"), serverFrame(2, "Calling"));
  EXPECT_EQ(plainLink(callerLine_.door())->statusBytes("Calling"), "Calling");
}

}  // namespace
}  // namespace telnetdoor
