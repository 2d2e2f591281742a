/*
 * Tests for wsBridge, the server side of WebSocket framing over a Conn. Frames built by
 * wsEncodeFrame are fed through a ScriptedConn or a real loopback socket, and the tests check what
 * Read delivers, which error ends it, what the bridge writes back and how many raw reads it makes.
 * Read tests cover data, control and reserved opcodes, masking, fragments, size limits and errors
 * from the raw side. Deadline tests check that deadlines are forwarded to the raw connection and
 * that a frame cut off by a deadline is parsed again from its start. Write tests check that each
 * Write leaves as one unmasked binary frame in one raw write.
 */
#include "ws.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "scripted_conn.h"
#include "socket.h"
#include "wsframe.h"

namespace vantrel::test {

namespace {

using std::chrono::milliseconds;

// Mask key for client frames; any four bytes serve, since the bridge XORs the payload with
// whatever key the frame carries.
const std::string kKey = "\x37\xfa\x21\x3d";

// One frame as a client would send it: byte 0 as given, masked with kKey
// when asked.
std::string frame(unsigned char b0, const std::string& payload, bool masked = false) {
  // An empty string_view makes wsEncodeFrame leave the frame unmasked, as a server would send it.
  return wsEncodeFrame(b0, payload, masked ? std::string_view(kKey) : std::string_view());
}

// Repeats "abc…z", so pieces cut at different offsets differ and a misplaced or lost slice shows
// up. For example, filler(28) is "abcdefghijklmnopqrstuvwxyzab".
std::string filler(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Every delivery of Read until it reports an error, and that error.
struct Drained {
  std::vector<std::string> reads;
  Error err;
};

// Loops until Read returns an error. A read of zero bytes with no error would be kept as an empty
// string, so the "empty data frame" case expecting only {"x"} also proves an empty frame yields no
// delivery.
Drained drain(wsBridge& ws, std::size_t bufSize) {
  Drained d;
  std::string buf(bufSize, '\0');
  for (;;) {
    IoResult r = ws.Read(buf);
    if (!r.err.ok()) {
      d.err = r.err;
      return d;
    }
    d.reads.push_back(buf.substr(0, r.n));
  }
}

// Every case must end with end of input, either from a close frame or from the script running out,
// and must write nothing back.
TEST(WsBridgeRead, FramesBecomeAByteStream) {
  const std::string big = filler(300);
  // 1 << 20 is kMaxFrame exactly: the largest accepted length, sent in the 64-bit length form.
  const std::string huge = filler(1 << 20);
  struct Case {
    const char* name;
    std::string wire;
    // Size of the buffer given to each Read; a delivery is at most this long, so 300 bytes read
    // with 64 arrive as 64, 64, 64, 64 and 44.
    std::size_t bufSize;
    std::vector<std::string> want;
  } cases[] = {
      {"binary read in pieces", frame(0x82, big), 64,
       {big.substr(0, 64), big.substr(64, 64), big.substr(128, 64), big.substr(192, 64), big.substr(256)}},
      {"empty data frame", frame(0x82, "") + frame(0x82, "x"), 64, {"x"}},
      {"pong and reserved opcodes dropped",
       frame(0x8A, "p") + frame(0x83, "r") + frame(0x87, "") + frame(0x8B, "q") + frame(0x8F, "z") + frame(0x82, "k"),
       64, {"k"}},
      {"data then close", frame(0x82, "bye") + frame(0x88, "\x03\xe8") + frame(0x82, "after"), 64, {"bye"}},
      {"masked", frame(0x82, "hello", true), 64, {"hello"}},
      {"masked, 16-bit length", frame(0x82, big, true), 512, {big}},
      {"text that is not UTF-8", frame(0x81, "\xff\xfe\xc3("), 64, {"\xff\xfe\xc3("}},
      {"fragments in order", frame(0x01, "ab", true) + frame(0x00, "cd", true) + frame(0x80, "ef", true), 64,
       {"ab", "cd", "ef"}},
      {"FIN and RSV bits ignored", frame(0x72, "rsv"), 64, {"rsv"}},
      {"largest frame", frame(0x82, huge), huge.size() + 1, {huge}},
  };
  for (const Case& c : cases) {
    ScriptedConn raw;
    raw.input(c.wire);
    wsBridge ws(raw, true);
    Drained d = drain(ws, c.bufSize);
    EXPECT_TRUE(d.reads == c.want) << c.name << ": " << d.reads.size() << " reads";
    EXPECT_TRUE(d.err.isEndOfInput()) << c.name << ": " << d.err.message();
    // None of these cases holds a ping, so any write would be a stray frame.
    EXPECT_TRUE(raw.writes.empty()) << c.name;
  }
}

// After the caller's close, every read is the end again; nothing more is
// taken from the connection.
TEST(WsBridgeRead, CloseEndsEveryLaterRead) {
  ScriptedConn raw;
  // Close comes first, so the data frame after it must never be delivered.
  raw.input(frame(0x88, "\x03\xe8", true) + frame(0x82, "late", true));
  wsBridge ws(raw, true);
  char buf[64];
  int rawReads = 0;
  for (int i = 0; i < 3; ++i) {
    IoResult r = ws.Read(buf);
    EXPECT_EQ(r.n, 0u) << "read " << i;
    EXPECT_TRUE(r.err.isEndOfInput()) << "read " << i << ": " << r.err.message();
    // Raw reads taken to see the close; later reads must add none, because Read checks closed_
    // before reading another frame.
    if (i == 0) rawReads = raw.reads;
  }
  EXPECT_EQ(raw.reads, rawReads);
}

// A payload taken from one frame is handed out from memory: no socket
// read happens until all of it has been delivered.
TEST(WsBridgeRead, BufferedPayloadNeedsNoFurtherReads) {
  ScriptedConn raw;
  raw.input(frame(0x82, filler(300)));
  wsBridge ws(raw, true);
  char buf[64];
  // The first Read pulls the whole 300-byte frame from the raw connection and hands out 64.
  ASSERT_EQ(ws.Read(buf).n, 64u);
  const int readsForFrame = raw.reads;
  std::size_t total = 64;
  // The four further reads return 64, 64, 64 and 44, so 64 + 236 = 300 bytes come from rbuf_
  // alone.
  for (int i = 0; i < 4; ++i) total += ws.Read(buf).n;
  EXPECT_EQ(total, 300u);
  EXPECT_EQ(raw.reads, readsForFrame);
}

TEST(WsBridgeRead, PingIsAnsweredWithItsPayload) {
  ScriptedConn raw;
  raw.input(frame(0x89, "abc", true) + frame(0x82, "k", true));
  wsBridge ws(raw, true);
  char buf[8];
  IoResult r = ws.Read(buf);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(std::string(buf, r.n), "k");
  // The pong is a server frame: FIN and opcode 10 in one byte, then length 3 with no mask bit, and
  // the ping's payload unmasked.
  EXPECT_EQ(raw.writes, (std::vector<std::string>{"\x8a\x03" "abc"}));
}

TEST(WsBridgeRead, PingGoesOnWhenThePongCannotBeWritten) {
  ScriptedConn raw;
  raw.input(frame(0x89, "") + frame(0x82, "k"));
  // Every raw write fails; the bridge ignores writeFrame's result for pongs, so Read goes on to
  // the data frame.
  raw.writeErr = Error::msg("broken pipe");
  wsBridge ws(raw, true);
  char buf[8];
  IoResult r = ws.Read(buf);
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(std::string(buf, r.n), "k");
  // The pong is still attempted once: header only, length 0.
  EXPECT_EQ(raw.writes, (std::vector<std::string>{std::string("\x8a\x00", 2)}));
}

// The length is refused before the payload is read or memory taken for
// it: only the two header reads happen.
TEST(WsBridgeRead, OversizedFramesAreRefused) {
  const std::string lengths[] = {
      std::string("\x00\x00\x00\x00\x00\x10\x00\x01", 8),  // 1,048,577
      std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8),  // 4 GiB
      std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8),
  };
  for (const std::string& len : lengths) {
    ScriptedConn raw;
    // Second byte 0xff is the mask bit plus length code 127, so an 8-byte extended length follows.
    // The key and payload come in a third input that must stay unread.
    raw.input(std::string("\x82\xff", 2)).input(len).input(kKey + "payload");
    wsBridge ws(raw, true);
    char buf[8];
    IoResult r = ws.Read(buf);
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.err.message(), "websocket frame too large");
    // One read for the two-byte head and one for the eight length bytes; the refusal comes before
    // any key or payload read.
    EXPECT_EQ(raw.reads, 2);
  }
}

TEST(WsBridgeRead, ErrorsOfTheRawConnectionComeThrough) {
  ScriptedConn raw;
  // After "ab" the script fails; the test expects the raw error to reach the caller unchanged
  // after the data.
  raw.input(frame(0x82, "ab")).fail(Error::msg("boom"));
  wsBridge ws(raw, true);
  Drained d = drain(ws, 64);
  EXPECT_EQ(d.reads, (std::vector<std::string>{"ab"}));
  EXPECT_EQ(d.err.message(), "boom");
}

TEST(WsBridgeDeadline, ForwardedToTheRawConnection) {
  ScriptedConn raw;
  // The frame is scripted to come well after the 100 ms deadline, so the read must stop with a
  // deadline error.
  raw.later(milliseconds(2000), frame(0x82, "late"));
  wsBridge ws(raw, true);
  const Deadline dl = Clock::now() + milliseconds(100);
  ws.SetReadDeadline(dl);
  // The bridge passes the same Deadline value straight to the raw connection.
  EXPECT_EQ(raw.rdl, dl);
  char buf[8];
  IoResult r = ws.Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.kind(), Error::Kind::kDeadline);

  const Deadline later = dl + milliseconds(5);
  ws.SetWriteDeadline(later);
  EXPECT_EQ(raw.wdl, later);
  // SetDeadline must set both the read and the write deadline of the raw connection.
  ws.SetDeadline(dl);
  EXPECT_EQ(raw.rdl, dl);
  EXPECT_EQ(raw.wdl, dl);
}

// The key decoder's 180 ms wait can pass in the middle of a frame on a
// slow link. The next read must take the frame up where it stopped; parsing
// from the middle would turn every later key into garbage.
TEST(WsBridgeDeadline, FrameCutOffByTheDeadlineIsResumed) {
  const std::string payload = filler(200);
  const std::string wire = frame(0x82, payload, true);  // 2 + 2 + 4 header bytes
  // Cut points: inside the 2-byte head (1), after it (2), inside the 16-bit length (3), after it
  // (4), inside the key (6), after the whole 8-byte header (8), and inside the payload (50).
  for (std::size_t cut : {1u, 2u, 3u, 4u, 6u, 8u, 50u}) {
    ScriptedConn raw;
    // The rest of the frame is scripted to come after the first 180 ms deadline, so the first Read
    // stops mid-frame and the second Read, under a fresh deadline, gets it.
    raw.input(wire.substr(0, cut)).later(milliseconds(300), wire.substr(cut)).input(frame(0x82, "next"));
    wsBridge ws(raw, true);
    std::string buf(512, '\0');
    ws.SetReadDeadline(Clock::now() + milliseconds(180));
    IoResult r = ws.Read(buf);
    EXPECT_EQ(r.err.kind(), Error::Kind::kDeadline) << "cut " << cut;
    ws.SetReadDeadline(Clock::now() + milliseconds(180));
    r = ws.Read(buf);
    EXPECT_TRUE(r.err.ok()) << "cut " << cut << ": " << r.err.message();
    // The whole payload must come back unchanged, which only holds if the second read reparsed the
    // frame from its first byte, using the bytes kept in carry_.
    EXPECT_EQ(buf.substr(0, r.n), payload) << "cut " << cut;
    // With no deadline left, the following frame must parse cleanly, showing carry_ held nothing
    // extra.
    ws.SetReadDeadline(kNoDeadline);
    r = ws.Read(buf);
    EXPECT_EQ(buf.substr(0, r.n), "next") << "cut " << cut;
  }
}

TEST(WsBridgeDeadline, FrameCutOffOnTheSocketIsResumed) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  auto sock = openKorvaneSocket(lb.door());
  ASSERT_TRUE(sock.err.ok()) << sock.err.message();
  wsBridge ws(*sock.value, true);
  // The first frame is 2 header bytes, 4 key bytes and 3 payload bytes; the second is 2 + 4 + 1.
  // The first send of 6 bytes ends right after the first key.
  const std::string wire = frame(0x82, "\x1b[B", true) + frame(0x82, "\x1b", true);
  lb.peerSend(wire.substr(0, 6));
  std::thread caller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    lb.peerSend(wire.substr(6));
  });
  char buf[64];
  std::string got;
  Error last;
  // Deadline errors are retried with a fresh 180 ms deadline, up to 20 times, until all 4 payload
  // bytes have come; any other error stops the loop.
  for (int i = 0; i < 20 && got.size() < 4; ++i) {
    ws.SetReadDeadline(Clock::now() + milliseconds(180));
    IoResult r = ws.Read(buf);
    got.append(buf, r.n);
    last = r.err;
    if (!r.err.ok() && r.err.kind() != Error::Kind::kDeadline) break;
  }
  caller.join();
  EXPECT_EQ(got, "\x1b[B\x1b") << last.message();
}

// Header and payload leave in one raw write: one frame, one segment.
TEST(WsBridgeWrite, EachWriteIsOneBinaryFrameInOneRawWrite) {
  // Header expected for a payload of each size: the server's form, FIN plus binary and no mask
  // bit, with the length in its shortest form.
  struct Case {
    std::size_t size;
    std::string header;
  } cases[] = {
      {0, std::string("\x82\x00", 2)},
      {3, "\x82\x03"},
      {125, "\x82\x7d"},
      {126, std::string("\x82\x7e\x00\x7e", 4)},
      {65535, "\x82\x7e\xff\xff"},
      {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    ScriptedConn raw;
    wsBridge ws(raw, true);
    const std::string data = filler(c.size);
    IoResult r = ws.Write(data);
    EXPECT_TRUE(r.err.ok()) << c.size;
    EXPECT_EQ(r.n, c.size);
    // Exactly one raw write holding the header followed by the data.
    const std::vector<std::string> want{c.header + data};
    EXPECT_TRUE(raw.writes == want) << c.size << ": " << raw.writes.size() << " writes";
  }
}

TEST(WsBridgeWrite, FailedWriteSendsNothingMoreAndCountsNothing) {
  ScriptedConn raw;
  raw.writeErr = Error::msg("connection reset");
  wsBridge ws(raw, true);
  IoResult r = ws.Write("screen");
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.message(), "connection reset");
  // The frame was still tried once; on failure Write reports 0 bytes and the raw error.
  EXPECT_EQ(raw.writes, (std::vector<std::string>{"\x82\x06" "screen"}));
}

}  // namespace

}  // namespace vantrel::test
