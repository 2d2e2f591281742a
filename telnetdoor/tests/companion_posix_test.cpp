// The built companion as the door runs it on Linux: a real child process
// with the caller's socket inherited, calling a board on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "companion_posix.h"

namespace telnetdoor::test {
namespace {

const std::string kReset = "\x1b[0m";

std::string calling(const std::string& where) {
  return kReset + "\r\n\x1b[1;33;44m  Calling \x1b[1;37;44m" + where +
         "\x1b[1;33;44m (Esc gives up) ...\x1b[0m\r\n";
}
std::string connected(const std::string& where) {
  return kReset + "\r\n\x1b[1;32;44m  Connected to " + where + ".\x1b[0m\r\n";
}
std::string closedBy(const std::string& where) {
  return kReset + "\r\n\x1b[1;33;44m  Connection closed by " + where + ".\x1b[0m\r\n";
}
std::string failure(const std::string& text) { return kReset + "\r\n\x1b[1;31;44m  " + text + "\x1b[0m\r\n"; }

// How long a hang-up may take to end the companion here. The aim is 200 ms;
// the bound is wider so that a busy machine does not fail the test, and
// the time taken is printed.
constexpr milliseconds kQuick{1500};

int timedExit(companion& c, const char* what) {
  const auto start = Clock::now();
  int status = c.exitStatus(kQuick);
  std::cout << "[ timing ] " << what << ": "
            << std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() / 1000.0
            << " ms\n";
  return status;
}

// A board on loopback, a caller's line, and the companion lent the line's
// door end and calling the board; wait is its closing wait's option.
struct call {
  explicit call(const std::string& wait = "-W0", const std::vector<std::string>& env = {})
      : c({"-S" + b.address(), "-D" + n.dropfile(), wait}, env) {}
  board b;
  line l;
  node n{door32(l.door)};
  companion c;
};

// The board takes the call and the caller sees it connected; seen holds
// what the caller saw up to then.
::testing::AssertionResult answered(call& k, std::string& seen) {
  if (!k.b.accepts()) return ::testing::AssertionFailure() << "no call reached the board";
  if (!readUntil(k.l.caller, seen, connected(k.b.address()))) {
    return ::testing::AssertionFailure() << "the caller never saw the call connected: " << seen;
  }
  return ::testing::AssertionSuccess();
}

TEST(Companion, RelaysBothWaysAndShowsTheBoardLeaving) {
  call k;
  std::string seen;
  ASSERT_TRUE(answered(k, seen));
  EXPECT_EQ(seen, calling(k.b.address()) + connected(k.b.address()));

  // Telnet commands and every byte value pass untouched both ways.
  std::string keys("\xff\xfd\x01\xff\xfb\x18\r\0hi\xff\xff\x1b[A", 16);
  sendAll(k.l.caller, keys);
  std::string got;
  ASSERT_TRUE(readUntil(k.b.conn(), got, keys));
  EXPECT_EQ(got, keys);
  std::string screen("\xff\xfb\x01\x1b[2J\xc9\xcd\xbb\r\n\0", 14);
  sendAll(k.b.conn(), screen);
  seen.clear();
  ASSERT_TRUE(readUntil(k.l.caller, seen, screen));
  EXPECT_EQ(seen, screen);

  k.b.hangsUp();
  EXPECT_EQ(timedExit(k.c, "board hang-up to exit"), 0);
  seen.clear();
  ASSERT_TRUE(readUntil(k.l.caller, seen, closedBy(k.b.address()), milliseconds(100)));
  EXPECT_EQ(seen, closedBy(k.b.address()));
  EXPECT_EQ(k.c.stderrText(), "");
  k.l.stillUsable();
}

TEST(Companion, KeysTypedBeforeTheCallReachTheBoard) {
  board b;
  line l;
  node n(door32(l.door));
  sendAll(l.caller, "typed early ");
  companion c({"-S", b.address(), "--dropfile=" + n.dropfile(), "-W", "0"});
  ASSERT_TRUE(b.accepts());
  sendAll(l.caller, "and late");
  std::string got;
  EXPECT_TRUE(readUntil(b.conn(), got, "typed early and late"));
  EXPECT_EQ(got, "typed early and late");
}

// A hang-up of the caller at each stage ends the companion at once; a call
// in progress is closed, and the door's end stays open and usable.
TEST(Companion, CallerHangsUpAtEveryStage) {
  enum class stage { connecting, connected, midTransfer, closingWait };
  for (stage st : {stage::connecting, stage::connected, stage::midTransfer, stage::closingWait}) {
    SCOPED_TRACE(static_cast<int>(st));
    board b(1);
    if (st == stage::connecting) b.fillQueue();
    line l;
    node n(door32(l.door));
    companion c({"-S" + b.address(), "-D" + n.dropfile(), "-W30"});
    std::string seen;
    if (st == stage::connecting) {
      ASSERT_TRUE(readUntil(l.caller, seen, calling(b.address())));
    } else {
      ASSERT_TRUE(b.accepts());
      ASSERT_TRUE(readUntil(l.caller, seen, connected(b.address())));
    }
    if (st == stage::midTransfer) {
      // The board sends much more than the line holds; the caller reads a
      // little of it and hangs up.
      // The board's sending ends with an error once the companion has
      // closed the call.
      std::thread flood([&, fd = b.conn()] {
        std::string data(8 << 20, 'x');
        for (std::size_t at = 0; at < data.size();) {
          ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
      });
      ASSERT_TRUE(readUntil(l.caller, seen, "xxxx"));
      closeFd(l.caller);
      EXPECT_EQ(timedExit(c, "caller hang-up mid-transfer to exit"), 0);
      std::string rest;
      b.hangsUp();
      flood.join();
      continue;
    }
    if (st == stage::closingWait) {
      b.hangsUp();
      ASSERT_TRUE(readUntil(l.caller, seen, closedBy(b.address())));
    }
    closeFd(l.caller);
    EXPECT_EQ(timedExit(c, "caller hang-up to exit"), 0);
    if (st == stage::connected) {
      std::string rest;
      EXPECT_TRUE(seesEnd(b.conn(), rest, milliseconds(1000))) << "the board's line stays open";
    }
    EXPECT_EQ(c.stderrText(), "");
  }
}

// The board sends much more than the line holds and hangs up at once: all
// of it reaches the caller, then the closing line, then the companion ends.
TEST(Companion, BoardHangsUpMidTransfer) {
  constexpr std::size_t kSize = 4 << 20;
  call k;
  std::string seen;
  ASSERT_TRUE(answered(k, seen));
  std::thread board([&] {
    sendAll(k.b.conn(), std::string(kSize, 'z'));
    k.b.hangsUp();
  });
  seen.clear();
  ASSERT_TRUE(readUntil(k.l.caller, seen, closedBy(k.b.address())));
  board.join();
  EXPECT_EQ(seen, std::string(kSize, 'z') + closedBy(k.b.address()));
  EXPECT_EQ(timedExit(k.c, "board hang-up mid-transfer to exit"), 0);
  k.l.stillUsable();
}

// During the closing line's wait a key sends the caller back at once.
TEST(Companion, KeyEndsTheClosingWait) {
  call k("-W30");
  ASSERT_TRUE(k.b.accepts());
  k.b.hangsUp();
  std::string seen;
  ASSERT_TRUE(readUntil(k.l.caller, seen, closedBy(k.b.address())));
  EXPECT_EQ(k.c.exitStatus(milliseconds(300)), -1) << "the wait is over too soon";
  sendAll(k.l.caller, " ");
  EXPECT_EQ(timedExit(k.c, "key to exit"), 0);
  k.l.stillUsable();
}

TEST(Companion, EscWhileConnectingGivesUp) {
  board b(1);
  b.fillQueue();
  line l;
  node n(door32(l.door));
  companion c({"-S" + b.address(), "-D" + n.dropfile(), "-W0"});
  std::string seen;
  ASSERT_TRUE(readUntil(l.caller, seen, calling(b.address())));
  // A cursor key, or an Esc inside the caller's telnet negotiation (a
  // window 27 columns wide), does not give up; a lone Esc does.
  sendAll(l.caller, "\x1b[A");
  sendAll(l.caller, std::string("\xff\xfa\x1f\x00\x1b\x00\x18\xff\xf0", 9));
  EXPECT_EQ(c.exitStatus(milliseconds(300)), -1);
  sendAll(l.caller, "\x1b");
  EXPECT_EQ(timedExit(c, "Esc to exit"), 0);
  ASSERT_TRUE(readUntil(l.caller, seen, "given up.\x1b[0m\r\n", milliseconds(100)));
  EXPECT_EQ(seen, calling(b.address()) + kReset + "\r\n\x1b[1;33;44m  Call given up.\x1b[0m\r\n");
  l.stillUsable();
}

// Failures: one red line to the caller, exit status 1.
TEST(Companion, FailuresShowOneRedLine) {
  const std::string refusedAt = "127.0.0.1:" + std::to_string(closedPort());
  struct Case {
    std::vector<std::string> args;  // besides -D
    std::string seen;
  } cases[] = {
      {{"-S" + refusedAt}, calling(refusedAt) + failure("Cannot connect to " + refusedAt + ": connection refused")},
      {{}, failure("Bad BBS address \"\": no BBS address given")},
      {{"-S"}, failure("Bad BBS address \"\": no BBS address given")},
      {{"-S   "}, failure("Bad BBS address \"   \": no BBS address given")},
      {{"-Shost:"}, failure("Bad BBS address \"host:\": no port after \":\"")},
      {{"-S:23"}, failure("Bad BBS address \":23\": no host name")},
      {{"-Shost:99999"}, failure("Bad BBS address \"host:99999\": bad port \"99999\"")},
      {{"-S[::1"}, failure("Bad BBS address \"[::1\": no \"]\" after \"[\"")},
      {{"-S" + std::string(10000, 'a')},
       failure("Bad BBS address \"" + std::string(38, 'a') + "...\": address too long")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seen);
    line l;
    node n(door32(l.door));
    std::vector<std::string> args = k.args;
    args.push_back("-D" + n.dropfile());
    args.push_back("-W0");
    companion c(args);
    EXPECT_EQ(c.exitStatus(), 1);
    std::string seen;
    EXPECT_TRUE(readUntil(l.caller, seen, k.seen, milliseconds(2000)));
    EXPECT_EQ(seen, k.seen);
    l.stillUsable();
  }
}

// With no caller's socket to write on, the line goes to standard error.
TEST(Companion, HandleThatIsNoSocket) {
  node n(door32(0));
  int file = open(n.dropfile().c_str(), O_RDONLY);  // inherited: no O_CLOEXEC
  ASSERT_GE(file, 0);
  node m(door32(file));
  companion c({"-S127.0.0.1:1", "-D" + m.dropfile(), "-W0"});
  EXPECT_EQ(c.exitStatus(), 1);
  EXPECT_EQ(c.stderrText(), "telnetdoor: DOOR32.SYS handle " + std::to_string(file) + " is not a socket\n");
  close(file);
}

std::string frame(int opcode, std::string_view payload, bool masked) {
  std::string f(1, static_cast<char>(0x80 | opcode));
  const char mask[4] = {0x5a, 0x01, 0x7e, 0x33};
  f += static_cast<char>((masked ? 0x80 : 0) | payload.size());  // under 126 bytes
  if (masked) f.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0));
  return f;
}

// The door says DOOR32_FRAMING=websocket: every byte to the caller goes in
// binary frames, the caller's frames are unwrapped, a close frame ends it.
TEST(Companion, WebSocketCallerThroughTheDoorsVariable) {
  call k("-W0", {"DOOR32_FRAMING=websocket"});
  ASSERT_TRUE(k.b.accepts());
  const std::string head = frame(2, calling(k.b.address()), false) + frame(2, connected(k.b.address()), false);
  std::string seen;
  ASSERT_TRUE(readUntil(k.l.caller, seen, head));
  EXPECT_EQ(seen, head);
  sendAll(k.l.caller, frame(2, "hi\xff", true));
  std::string got;
  ASSERT_TRUE(readUntil(k.b.conn(), got, "hi\xff"));
  EXPECT_EQ(got, "hi\xff");
  sendAll(k.b.conn(), "menu");
  seen.clear();
  ASSERT_TRUE(readUntil(k.l.caller, seen, frame(2, "menu", false)));
  sendAll(k.l.caller, frame(8, "\x03\xe8", true));
  EXPECT_EQ(timedExit(k.c, "close frame to exit"), 0);
  std::string rest;
  EXPECT_TRUE(seesEnd(k.b.conn(), rest, milliseconds(1000)));
}

// Random bytes with every byte value, IAC and CR NUL among them, at the
// start for sure.
std::string everyByteThenRandom(std::size_t n, unsigned seed) {
  std::string s = randomBytes(n, seed);
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
  s.replace(256, 4, std::string("\r\0\xff\xff", 4));
  return s;
}

TEST(Companion, SixteenMebibytesEachWayAtOnce) {
  constexpr std::size_t kSize = 16 << 20;
  const std::string up = everyByteThenRandom(kSize, 1);
  const std::string down = everyByteThenRandom(kSize, 2);
  call k;
  std::string head;
  ASSERT_TRUE(answered(k, head));
  ASSERT_EQ(head, calling(k.b.address()) + connected(k.b.address()));

  std::string atBoard, atCaller;
  std::thread boardReads([&] { atBoard = receiveAll(k.b.conn(), kSize); });
  std::thread callerReads([&] { atCaller = receiveAll(k.l.caller, kSize); });
  std::thread boardSends([&] { sendAll(k.b.conn(), down); });
  sendAll(k.l.caller, up);
  boardSends.join();
  boardReads.join();
  callerReads.join();
  EXPECT_EQ(atBoard.size(), kSize);
  EXPECT_EQ(atCaller.size(), kSize);
  EXPECT_TRUE(std::hash<std::string>{}(atBoard) == std::hash<std::string>{}(up) && atBoard == up);
  EXPECT_TRUE(std::hash<std::string>{}(atCaller) == std::hash<std::string>{}(down) && atCaller == down);
  k.b.hangsUp();
  EXPECT_EQ(k.c.exitStatus(), 0);
  k.l.stillUsable();
}

}  // namespace
}  // namespace telnetdoor::test
