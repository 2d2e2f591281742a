#include "session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_conn.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::ScriptedConn;
using Strings = std::vector<std::string>;

const std::string kNegotiation("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15);

// A session over the socket with its negotiation already sent and
// forgotten, so that tests see only what they cause.
struct SocketSession {
  explicit SocketSession(ScriptedConn& c) : conn(c), s(c, nullptr, false) { conn.clearOutput(); }
  ScriptedConn& conn;
  session s;
};

// Every byte that passes the filter, read until the script runs out.
std::string drain(session& s) {
  std::string got;
  for (;;) {
    ByteResult r = s.readByte(0ns);
    if (!r.err.ok()) {
      EXPECT_TRUE(r.err.isEndOfInput()) << r.err.message();
      return got;
    }
    got += static_cast<char>(r.b);
  }
}

// Every key until the script runs out; the last read must end in end of input.
std::vector<int> keys(session& s) {
  std::vector<int> got;
  for (;;) {
    KeyResult k = s.readKey();
    if (!k.err.ok()) {
      EXPECT_TRUE(k.err.isEndOfInput()) << k.err.message();
      EXPECT_EQ(k.key, 0);
      return got;
    }
    got.push_back(k.key);
  }
}

TEST(SessionOutput, SocketSessionOpensWithTheNegotiationInOneWrite) {
  ScriptedConn conn;
  session s(conn, nullptr, false);
  EXPECT_EQ(conn.writes, Strings{kNegotiation});
}

TEST(SessionOutput, SocketSessionDoublesIacInPrintOnly) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.print("a\xFF" "b\xFF\xFF");
  t.s.print("plain");
  IoResult r = t.s.Write("c\xFF");
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(conn.output(), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF" "plain" "c\xFF");
}

TEST(SessionOutput, ConsoleSessionNegotiatesNothingAndPrintsBytesUnchanged) {
  ScriptedConn conn;
  session s(conn, nullptr, true);
  s.print("a\xFF");
  s.Close();
  EXPECT_EQ(conn.writes, Strings{"a\xFF"});
}

// Output waits in the buffer until the door waits for the caller: a whole
// screen leaves in one write, and an empty buffer writes nothing.
TEST(SessionOutput, PrintsLeaveTogetherAtTheNextRead) {
  ScriptedConn conn;
  conn.input("k");
  SocketSession t(conn);
  t.s.cls();
  t.s.print("one");
  t.s.print("two");
  EXPECT_TRUE(conn.writes.empty());
  EXPECT_EQ(t.s.readKey().key, 'k');
  t.s.flush();
  EXPECT_EQ(conn.writes, Strings{"\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l" "onetwo"});
}

TEST(SessionOutput, CloseSendsWhatIsLeft) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.print("bye");
  t.s.Close();
  EXPECT_EQ(conn.writes, Strings{"bye"});
}

// A failed write is never reported by print or flush; the next read finds
// the line gone. Nothing is written twice.
TEST(SessionOutput, WriteReturnsTheConnectionsResult) {
  ScriptedConn conn;
  SocketSession t(conn);
  conn.writeErr = Error::msg("send: broken pipe");
  IoResult r = t.s.Write("xy");
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(r.err.message(), "send: broken pipe");
  t.s.print("still");
  t.s.flush();
  t.s.flush();
  EXPECT_EQ(conn.writes, (Strings{"xy", "still"}));
}

// However much is printed between two reads, no write holds much more than
// 64 KiB and nothing is lost or reordered; a cut falls between texts.
TEST(SessionOutput, AHugeUpdateLeavesInBoundedWrites) {
  ScriptedConn conn;
  SocketSession t(conn);
  std::string want;
  for (int i = 0; i < 100000; ++i) {
    std::string row = "\x1b[" + std::to_string(i % 24 + 1) + ";1H row " + std::to_string(i) + " \xC4\xFF";
    t.s.print(row);
    want += row;
    want += '\xFF';  // the doubled IAC
  }
  t.s.flush();
  EXPECT_EQ(conn.output(), want);
  EXPECT_GT(conn.writes.size(), 1u);
  for (const auto& w : conn.writes) {
    EXPECT_LE(w.size(), 64u * 1024u);
    EXPECT_EQ(w.substr(0, 2), "\x1b[");
  }
}

std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s += static_cast<char>(v);
  return s;
}

// The filter's own table is in telnet_filter_test; here, how the session
// uses it: data to the queue, answers out before the next read blocks.
TEST(SessionTelnetFilter, AnswersLeaveBeforeTheNextRead) {
  ScriptedConn conn;
  conn.input(b({0xFF, 0xFD, 1, 0xFF})).input(b({0xFB, 3})).input("x");
  SocketSession t(conn);
  EXPECT_EQ(t.s.readByte(0ns).b, 'x');
  EXPECT_EQ(conn.writes, (Strings{b({0xFF, 0xFB, 1}), b({0xFF, 0xFD, 3})}));
}

// Answers that came with data keep their place before the screen that the
// data leads to.
TEST(SessionTelnetFilter, AnswersComeBeforeTheNextScreen) {
  ScriptedConn conn;
  conn.input(b({'a', 0xFF, 0xFD, 24, 'b'}));
  SocketSession t(conn);
  EXPECT_EQ(t.s.readKey().key, 'a');
  t.s.print("screen");
  EXPECT_EQ(t.s.readKey().key, 'b');
  EXPECT_EQ(conn.output(), b({0xFF, 0xFC, 24}) + "screen");
}

TEST(SessionTelnetFilter, ResetInputDropsQueueAndHalfCommand) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.pushRaw(b({'a', 'b', 0xFF, 0xFD}));
  t.s.resetInput();
  conn.input(b({1, 'c'}));
  EXPECT_EQ(drain(t.s), b({1, 'c'}));
  EXPECT_TRUE(conn.writes.empty());
}

TEST(SessionReadByte, QueuedBytesComeWithoutReadOrDeadline) {
  ScriptedConn conn;
  conn.input("ab");
  SocketSession t(conn);
  EXPECT_EQ(t.s.readByte(0ns).b, 'a');
  conn.deadlineCalls.clear();
  ByteResult r = t.s.readByte(180ms);
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.b, 'b');
  EXPECT_EQ(conn.reads, 1);
  EXPECT_TRUE(conn.deadlineCalls.empty());
}

TEST(SessionReadByte, OneDeadlineHoldsAcrossReadsAndIsClearedAfter) {
  ScriptedConn conn;
  conn.input(b({0xFF, 0xFD, 1})).input("").input("x");
  SocketSession t(conn);
  Deadline before = Clock::now();
  ByteResult r = t.s.readByte(180ms);
  Deadline after = Clock::now();
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.b, 'x');
  EXPECT_EQ(conn.reads, 3);
  ASSERT_EQ(conn.deadlineCalls.size(), 2u);
  EXPECT_GE(conn.deadlineCalls[0], before + 180ms);
  EXPECT_LE(conn.deadlineCalls[0], after + 180ms);
  EXPECT_EQ(conn.deadlineCalls[1], kNoDeadline);
}

TEST(SessionReadByte, NoLimitClearsTheDeadline) {
  for (auto limit : {0ns, -5ns}) {
    SCOPED_TRACE(limit.count());
    ScriptedConn conn;
    conn.rdl = Clock::now() + 1h;
    conn.input("x");
    SocketSession t(conn);
    EXPECT_EQ(t.s.readByte(limit).b, 'x');
    EXPECT_EQ(conn.deadlineCalls, (std::vector<Deadline>{kNoDeadline, kNoDeadline}));
  }
}

TEST(SessionReadByte, LimitPassesWithTheDeadlineError) {
  ScriptedConn conn;
  conn.later(2s, "x");
  SocketSession t(conn);
  Deadline start = Clock::now();
  ByteResult r = t.s.readByte(180ms);
  EXPECT_GE(Clock::now() - start, 180ms);
  EXPECT_TRUE(r.err.timeout());
  EXPECT_EQ(r.err.message(), "i/o timeout");
  EXPECT_EQ(r.b, 0);
  EXPECT_EQ(conn.rdl, kNoDeadline);
  ASSERT_EQ(conn.deadlineCalls.size(), 2u);
  EXPECT_EQ(conn.deadlineCalls[1], kNoDeadline);
}

TEST(SessionReadByte, ReadErrors) {
  const Error wrappedDeadline = Error::wrap("ws read", Error::deadline());
  const Error wrappedEnd = Error::wrap("recv", Error::endOfInput());
  struct Case {
    const char* name;
    std::chrono::nanoseconds limit;
    Error err;
    std::string message;
  } cases[] = {
      {"wrapped deadline under a limit", 180ms, wrappedDeadline, "ws read: i/o timeout"},
      {"wrapped deadline without a limit", 0ns, wrappedDeadline, "ws read: i/o timeout"},
      {"deadline without a limit", 0ns, Error::deadline(), "i/o timeout"},
      {"end of input", 180ms, Error::endOfInput(), "EOF"},
      {"wrapped end of input", 0ns, wrappedEnd, "recv: EOF"},
      {"system error", 0ns, Error::system(104, "connection reset by peer"), "connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.fail(c.err);
    SocketSession t(conn);
    ByteResult r = t.s.readByte(c.limit);
    EXPECT_EQ(r.err.message(), c.message);
    EXPECT_EQ(r.err.kind(), c.err.kind());
    EXPECT_EQ(r.err.cause() != nullptr, c.err.cause() != nullptr);
    EXPECT_EQ(conn.rdl, kNoDeadline);
  }
}

TEST(SessionReadByte, ReadsAtMost64Bytes) {
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += static_cast<char>('0' + i % 10);
  ScriptedConn conn;
  conn.input(burst);
  SocketSession t(conn);
  std::string got;
  for (int i = 0; i < 64; ++i) got += static_cast<char>(t.s.readByte(0ns).b);
  EXPECT_EQ(conn.reads, 1);
  EXPECT_EQ(drain(t.s), burst.substr(64));
  EXPECT_EQ(got, burst.substr(0, 64));
}

struct KeyCase {
  Strings reads;  // one Read each, with no pause between them
  std::vector<int> keys;
};

// The decoder's own table is in key_decoder_test; here, keys over reads
// cut at every point, with end of input right after a part of a key.
TEST(SessionReadKey, KeysAcrossReads) {
  const KeyCase cases[] = {
      {{"a\x7f\x1b[A\x1b[5~"}, {'a', keyBackspace, keyUp, keyPgUp}},
      {{"\x1b[A\x1b[B" "q"}, {keyUp, keyDown, 'q'}},
      {{"\x1b", "[", "A"}, {keyUp}},
      {{"\x1b[6", "~"}, {keyPgDn}},
      {{"\x1b[3~"}, {0, '~'}},
      {{"\x1bxy"}, {keyEsc, 'y'}},
      // The line ends right after part of a sequence.
      {{"\x1b"}, {keyEsc}},
      {{"\x1b["}, {keyEsc}},
      {{"\x1b[5"}, {keyPgUp}},
      // Enter as telnet clients send it: the LF or NUL is part of the Enter
      // only when it came in the same read as the CR.
      {{"\r"}, {keyEnter}},
      {{"\r\n"}, {keyEnter}},
      {{std::string("\r\0", 2)}, {keyEnter}},
      {{"\r\nx"}, {keyEnter, 'x'}},
      {{"\r\r"}, {keyEnter, keyEnter}},
      {{"\r", "\n"}, {keyEnter, keyEnter}},
      {{"\r\x1b", "[B"}, {keyEnter, keyDown}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& r : c.reads) shown += testing::PrintToString(r) + " ";
    SCOPED_TRACE(shown);
    ScriptedConn conn;
    for (const auto& r : c.reads) conn.input(r);
    SocketSession t(conn);
    EXPECT_EQ(keys(t.s), c.keys);
  }
}

// A CR spends no wait on an LF that is not there yet.
TEST(SessionReadKey, EnterDoesNotWaitForItsLineFeed) {
  ScriptedConn conn;
  conn.input("\r").later(2s, "\n");
  SocketSession t(conn);
  Deadline start = Clock::now();
  KeyResult k = t.s.readKey();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(k.key, keyEnter);
  EXPECT_EQ(conn.reads, 1);
}

TEST(SessionReadKey, ResetInputDropsKeysReadAhead) {
  ScriptedConn conn;
  conn.input("\rx\x1b");
  SocketSession t(conn);
  EXPECT_EQ(t.s.readKey().key, keyEnter);
  t.s.resetInput();
  conn.input("z");
  EXPECT_EQ(keys(t.s), std::vector<int>{'z'});
}

TEST(SessionReadKey, FirstReadErrorIsPassedOn) {
  ScriptedConn conn;
  conn.fail(Error::system(10054, "connection reset"));
  SocketSession t(conn);
  KeyResult k = t.s.readKey();
  EXPECT_EQ(k.key, 0);
  EXPECT_EQ(k.err.message(), "connection reset");
  EXPECT_EQ(k.err.code(), 10054);
}

TEST(SessionReadKey, ErrorsInsideASequenceAreDropped) {
  ScriptedConn conn;
  conn.input("\x1b").fail(Error::msg("boom")).input("\x1b[").fail(Error::msg("boom")).input("\x1b[6");
  conn.fail(Error::msg("boom")).input("z");
  SocketSession t(conn);
  EXPECT_EQ(keys(t.s), (std::vector<int>{keyEsc, keyEsc, keyPgDn, 'z'}));
}

// A pause longer than the decoder's wait splits what would be a sequence.
TEST(SessionReadKey, WaitsRunOut) {
  struct Case {
    const char* name;
    std::string first;
    std::string rest;
    std::vector<int> keys;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"lone Esc", "\x1b", "x", {keyEsc, 'x'}, 180ms},
      {"Esc [ then silence", "\x1b[", "A", {keyEsc, 'A'}, 180ms},
      {"paging key without its tilde", "\x1b[6", "~", {keyPgDn, '~'}, 80ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.input(c.first).later(400ms, c.rest);
    SocketSession t(conn);
    Deadline start = Clock::now();
    KeyResult k = t.s.readKey();
    EXPECT_GE(Clock::now() - start, c.atLeast);
    EXPECT_TRUE(k.err.ok()) << k.err.message();
    EXPECT_EQ(k.key, c.keys[0]);
    k = t.s.readKey();
    EXPECT_TRUE(k.err.ok()) << k.err.message();
    EXPECT_EQ(k.key, c.keys[1]);
    EXPECT_EQ(conn.rdl, kNoDeadline);
  }
}

struct LineCase {
  const char* name;
  std::string typed;
  std::size_t max;
  std::string text;
  bool accepted;
  bool failed;    // ends with end of input
  Strings echo;   // what is written between the cursor sequences
};

TEST(SessionReadLine, Edits) {
  const LineCase cases[] = {
      {"backspace removes the last letter", "ab\x7f" "c\r", 10, "ac", true, false,
       {"a", "b", "\b \b", "c", "\r\n"}},
      {"backspace on empty text writes nothing", "\x08\x7f" "x\n", 10, "x", true, false, {"x", "\r\n"}},
      {"keys past the maximum ignored", "abcdefghijkl\r", 10, "abcdefghij", true, false,
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "\r\n"}},
      {"a typed byte is its Latin-1 character", "\xe9\r", 10, "\xc3\xa9", true, false, {"\xc3\xa9", "\r\n"}},
      {"backspace removes a two-byte character", "a\xe9\x7f\r", 10, "a", true, false,
       {"a", "\xc3\xa9", "\b \b", "\r\n"}},
      {"UTF-8 input taken byte by byte", "\xc3\xa9\r", 10, "\xc3\x83\xc2\xa9", true, false,
       {"\xc3\x83", "\xc2\xa9", "\r\n"}},
      {"cursor, paging and control keys ignored", "\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[C\x01q\r", 10, "q",
       true, false, {"q", "\r\n"}},
      {"Esc discards the text", "ab\x1bx", 10, "", false, false, {"a", "b"}},
      {"read error", "ab", 10, "", false, true, {"a", "b"}},
      {"CR LF is one Enter", "ab\r\n", 10, "ab", true, false, {"a", "b", "\r\n"}},
      {"CR NUL is one Enter", std::string("ab\r\0", 4), 10, "ab", true, false, {"a", "b", "\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.input(c.typed);
    SocketSession t(conn);
    LineResult r = t.s.readLine(c.max);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.accepted, c.accepted);
    if (c.failed) {
      EXPECT_TRUE(r.err.isEndOfInput()) << r.err.message();
    } else {
      EXPECT_TRUE(r.err.ok()) << r.err.message();
    }
    t.s.flush();
    std::string want = "\x1b[?25h";
    for (const auto& e : c.echo) want += e;
    want += "\x1b[?25l";
    EXPECT_EQ(conn.output(), want);
  }
}

TEST(SessionReadLine, TwoByteCharacterMayPassTheMaximumByOne) {
  ScriptedConn conn;
  conn.input(std::string(23, 'a') + "\xe9z\r");
  SocketSession t(conn);
  LineResult r = t.s.readLine(24);
  EXPECT_EQ(r.text, std::string(23, 'a') + "\xc3\xa9");
  EXPECT_EQ(r.text.size(), 25u);
  t.s.flush();
  EXPECT_EQ(conn.output(), "\x1b[?25h" + std::string(23, 'a') + "\xc3\xa9\r\n\x1b[?25l");
}

// Each echo reaches the caller before the editor waits for the next key.
TEST(SessionReadLine, EachEchoIsOneWrite) {
  ScriptedConn conn;
  conn.input("a").input("b").input("\x7f").input("\r");
  SocketSession t(conn);
  LineResult r = t.s.readLine(10);
  EXPECT_EQ(r.text, "a");
  t.s.flush();
  EXPECT_EQ(conn.writes, (Strings{"\x1b[?25h", "a", "b", "\b \b", "\r\n\x1b[?25l"}));
}

// A form of several fields filled from a client that ends lines with CR LF.
TEST(SessionReadLine, SuccessiveFieldsFromCrLfClient) {
  ScriptedConn conn;
  conn.input("Nova BBS\r\nnova.example\r\n\r\n");
  SocketSession t(conn);
  Strings got;
  for (int i = 0; i < 3; ++i) {
    LineResult r = t.s.readLine(40);
    ASSERT_TRUE(r.accepted) << i;
    got.push_back(r.text);
  }
  EXPECT_EQ(got, (Strings{"Nova BBS", "nova.example", ""}));
  EXPECT_TRUE(t.s.readKey().err.isEndOfInput());
}

}  // namespace
}  // namespace vantrel
